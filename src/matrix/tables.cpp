// Writing and reading the tables. Distances are written in their shortest exact text, so a
// partial table read back gives the same bits and a merged matrix the same bytes.
#include "tables.h"

#include "varnholt/cache/checksum.h"
#include "matrix_error.h"
#include "varnholt/cache/numbers.h"
#include "varnholt/geodesics/shape_random.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

using namespace varnholt;

namespace {

// Writes a finished run as CSV tables, and carries a shard's results between processes as a
// checksummed text table. On the way in, a PartialReader hands out one line at a time and keeps a
// running checksum, and the small readers below turn those lines into checked values that
// readPartialTable puts together in the order writePartialTable wrote them. The merge first checks
// that the tables describe the same run, then places each pair at its pairIndex, draw by draw. The
// CSV writers rely on that placement: position p means the same pair in each draw.
const std::string kPartialTitlePrefix = "varnholt-matrix partial table, format ";
constexpr int kPartialFormat = 2;  // raise it whenever the table's layout changes
// Built from the two constants above, so it must stay below them: within a file such objects are
// initialized in the order of their definitions.
const std::string kPartialTitle = kPartialTitlePrefix + std::to_string(kPartialFormat);
const std::string kPartialChecksum = "checksum";
const std::string kPartialEnd = "end";
constexpr double kLargestDistance = 1.0;  // distances are fractions of a diameter
// Two shapes are the fewest that form a pair: pairCount(2) is 1, pairCount(1) is 0.
constexpr int kMinShapes = 2;
// The columns shared by runs of one draw and of several; writePairTable appends a seed column for
// the latter.
const char* const kPairTableHeader =
    "first,second,distance,first_base_point,second_base_point,first_base_points,"
    "second_base_points,comparisons";

// Leaves plain text as it is and quotes it when it holds a comma, a quote or a line break. Quotes
// inside are doubled, so a"b,c becomes "a""b,c".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Line-by-line reading of a partial table, each failure naming the file and the line.
class PartialReader {
 public:
  explicit PartialReader(const std::string& path) : path_(path), in_(path) {
    // A directory opens as a stream that ends at once, which would read as an unfinished table.
    std::error_code ignored;
    // The overload with an error code does not throw. A path that cannot be examined counts as no
    // directory here, and the stream check below reports it.
    if (std::filesystem::is_directory(path, ignored))
      throw MatrixError("cannot open the partial table \"" + path + "\": " + std::strerror(EISDIR));
    if (!in_) throw MatrixError("cannot open the partial table \"" + path + "\"");
  }

  // The next line; the checksum runs over every line read so far.
  std::string line() {
    std::string text;
    // getline fails only when nothing is left to read, so a last line without a newline still
    // counts. On failure the line number and checksums stay as they were.
    if (!std::getline(in_, text)) fail("ends early; the shard that wrote it did not finish");
    ++lineNumber_;
    // Keeps the state before this line, because the checksum line must be compared with a sum that
    // leaves itself out.
    checksumBefore_ = checksum_;
    checksum_ = extendChecksum(checksum_, text.data(), text.size());
    // getline drops the newline, but the writer's sum covers it, so it is added back here.
    checksum_ = extendChecksum(checksum_, "\n", 1);
    return text;
  }
  // The checksum of the lines before the last one read.
  uint64_t checksumBeforeLine() const { return checksumBefore_; }
  // A line "<label> <value>"; returns the value.
  std::string labelled(const std::string& label) {
    const std::string text = line();
    // The blank is part of the comparison, so a longer word that merely starts with the label is
    // refused. A line shorter than the label compares unequal too, which keeps the substr below in
    // range.
    if (text.compare(0, label.size() + 1, label + " ") != 0)
      fail("expected '" + label + " ...', found '" + text + "'");
    return text.substr(label.size() + 1);
  }
  // The caller names the type, since it cannot be deduced from the arguments; it decides which
  // values fit, e.g. uint64_t for seeds and int for vertex ids.
  template <typename Integer>
  Integer integer(const std::string& text, const char* what) {
    Integer value{};
    if (!parseInteger(text, value)) failExpecting(what, text);
    return value;
  }
  double exact(const std::string& text, const char* what) {
    double value = 0.0;
    if (!parseExact(text, value)) failExpecting(what, text);
    return value;
  }
  // Marked noreturn like fail, so callers can go on after it as if the value had been accepted.
  [[noreturn]] void failExpecting(const char* what, const std::string& found) const {
    fail(std::string("expected ") + what + ", found '" + found + "'");
  }
  [[noreturn]] void fail(const std::string& problem) const {
    throw MatrixError(path_ + ": line " + std::to_string(lineNumber_ + (in_ ? 0 : 1)) + ": " +
                      problem);
  }

 private:
  std::string path_;
  std::ifstream in_;
  int lineNumber_ = 0;
  uint64_t checksum_ = kChecksumStart;
  uint64_t checksumBefore_ = kChecksumStart;
};

// Cuts at single blanks into at most `count` words and returns fewer when blanks run out, so
// callers check the size before indexing. With count 4, "h 10 8 my cat" gives h, 10, 8 and "my
// cat"; two blanks in a row give an empty word.
std::vector<std::string> words(const std::string& text, size_t count) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t w = 0; w + 1 < count; ++w) {
    const size_t space = text.find(' ', start);
    if (space == std::string::npos) return result;
    result.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  result.push_back(text.substr(start));  // the last word keeps any blanks (a shape's name)
  return result;
}

bool parseHash(const std::string& text, uint64_t& value) {
  const char* last = text.data() + text.size();
  const std::from_chars_result end = std::from_chars(text.data(), last, value, 16);
  // 16 hex digits fill 64 bits exactly. The length test refuses shortened hashes, and the end
  // pointer test refuses text that is only partly hex. `value` may have been changed even when the
  // result is false.
  return text.size() == 16 && end.ec == std::errc() && end.ptr == last;
}

ShapeRecord readShapeRecord(PartialReader& in) {
  const std::vector<std::string> fields = words(in.line(), 4);
  if (fields.size() != 4) in.fail("expected '<content hash> <bytes> <vertices> <name>'");
  ShapeRecord shape;
  if (!parseHash(fields[0], shape.contentHash))
    in.fail("expected a content hash of 16 hex digits, found '" + fields[0] + "'");
  shape.contentBytes = in.integer<uint64_t>(fields[1], "a byte count");
  shape.vertexCount = in.integer<int>(fields[2], "a vertex count");
  // At least one vertex keeps the range 0 to vertexCount - 1, which vertexOf checks against, from
  // being empty.
  if (shape.vertexCount < 1) in.failExpecting("a vertex count above 0", fields[2]);
  shape.name = fields[3];
  return shape;
}

// Checks against the shape's own vertex count, so the shape records have to be read before any
// pair line.
int vertexOf(PartialReader& in, const std::string& text, const ShapeRecord& shape) {
  const int vertex = in.integer<int>(text, "a vertex id");
  if (vertex < 0 || vertex >= shape.vertexCount)
    in.fail("the vertex id " + text + " is outside " + shape.name + " (vertices 0 to " +
            std::to_string(shape.vertexCount - 1) + ")");
  return vertex;
}

int countOf(PartialReader& in, const std::string& text) {
  const int count = in.integer<int>(text, "a base-point count");
  if (count < 1) in.failExpecting("a base-point count above 0", text);
  return count;
}

// Returns the pair's draw.
int readPairLine(PartialReader& in, const RunDescription& run, PairResult& pair) {
  const std::vector<std::string> fields = words(in.line(), 9);
  if (fields.size() != 9) in.fail("expected a pair line of 9 fields");
  const int shapeCount = static_cast<int>(run.shapes.size());
  pair.first = in.integer<int>(fields[0], "a shape number");
  pair.second = in.integer<int>(fields[1], "a shape number");
  // Must come before the shape numbers are used: run.shapes is indexed with both of them below.
  // Requiring first < second also gives each pair a single spelling, which pairIndex depends on.
  if (pair.first < 0 || pair.first >= pair.second || pair.second >= shapeCount)
    in.fail("the pair " + fields[0] + " " + fields[1] + " is not two shapes i < j of " +
            std::to_string(shapeCount));
  const int draw = in.integer<int>(fields[2], "a draw number");
  // The caller uses the returned draw as an index into the table's draws, so it is bounded here.
  // Draws are numbered from 0 in the table.
  if (draw < 0 || draw >= run.draws)
    in.fail("the draw " + fields[2] + " is not one of the run's draws 0 to " +
            std::to_string(run.draws - 1));
  pair.distance = in.exact(fields[3], "a distance");
  // Written as a negated range test because comparisons with NaN are false: NaN fails the inner
  // test and is refused, where testing for < 0 or > 1 would let it through.
  if (!(pair.distance >= 0.0 && pair.distance <= kLargestDistance))
    in.failExpecting("a distance from 0 to 1", fields[3]);
  pair.firstVertex = vertexOf(in, fields[4], run.shapes[pair.first]);
  pair.secondVertex = vertexOf(in, fields[5], run.shapes[pair.second]);
  pair.firstBaseCount = countOf(in, fields[6]);
  pair.secondBaseCount = countOf(in, fields[7]);
  pair.comparisons = in.integer<long long>(fields[8], "a comparison count");
  if (pair.comparisons < 0) in.failExpecting("a comparison count", fields[8]);
  return draw;
}

// Tells a table of another format from a file that is no table at all. It runs before anything
// else is read, so a different layout is reported as such and not as a puzzling bad field.
void readTitle(PartialReader& in) {
  const std::string title = in.line();
  if (title == kPartialTitle) return;
  if (title.compare(0, kPartialTitlePrefix.size(), kPartialTitlePrefix) == 0)
    in.fail("was written in partial table format " + title.substr(kPartialTitlePrefix.size()) +
            "; this program reads format " + std::to_string(kPartialFormat) +
            ": compute its shard again");
  in.fail("is not a varnholt-matrix partial table");
}

void readChecksum(PartialReader& in) {
  // labelled reads the checksum line itself, so checksumBeforeLine then covers exactly the lines
  // above it. Reading another line before the comparison would shift that sum.
  const std::string text = in.labelled(kPartialChecksum);
  uint64_t written = 0;
  if (!parseHash(text, written)) in.failExpecting("a checksum of 16 hex digits", text);
  if (written != in.checksumBeforeLine())
    in.fail("the checksum does not match: the table is damaged or was edited; compute its "
            "shard again");
}

bool sameShape(const ShapeRecord& a, const ShapeRecord& b) {
  return a.name == b.name && a.contentHash == b.contentHash &&
         a.contentBytes == b.contentBytes && a.vertexCount == b.vertexCount;
}

bool sameShapes(const RunDescription& a, const RunDescription& b) {
  // Order matters, since pair lines refer to shapes by position. The form of std::equal with both
  // ends given returns false for lists of different lengths.
  return std::equal(a.shapes.begin(), a.shapes.end(), b.shapes.begin(), b.shapes.end(), sameShape);
}

// Compares a table with the reference and throws at the first difference. Exact comparison of
// delta works because it is written in text that reads back to the same bits. The shard index is
// not compared: tables of one run normally differ in it, and a shard given twice shows up in
// placePairs as repeated pairs.
void checkSameRun(const PartialTable& reference, const PartialTable& table) {
  const auto refuse = [&](const std::string& what) {
    throw MatrixError(table.path + ": belongs to another run than " + reference.path + " (" +
                      what + ")");
  };
  if (table.run.delta != reference.run.delta) refuse("delta differs");
  if (table.run.seed != reference.run.seed) refuse("seed differs");
  if (table.run.draws != reference.run.draws) refuse("the number of draws differs");
  if (table.shard.count != reference.shard.count) refuse("shard count differs");
  if (!sameShapes(table.run, reference.run)) refuse("the meshes differ");
}

std::string pairName(const RunDescription& run, int i, int j) {
  return "(" + run.shapes[i].name + ", " + run.shapes[j].name + ")";
}

// Messages count draws from 1, so draw 0 reads " of draw 1"; a run with a single draw does not
// mention it.
std::string drawName(const RunDescription& run, int draw) {
  return run.draws > 1 ? " of draw " + std::to_string(draw + 1) : std::string();
}

// Every pair of the draw must come from exactly one table; missing pairs are named with their
// shard.
std::vector<PairResult> placePairs(const std::vector<PartialTable>& tables, int draw) {
  const RunDescription& run = tables.front().run;
  const int shapeCount = static_cast<int>(run.shapes.size());
  // One slot per pair in row order. With 4 shapes there are 6 slots, and (1, 3) goes to 1 * 4 - 1
  // + 1 = 4, after (0, 1), (0, 2), (0, 3) and (1, 2). The result therefore does not depend on the
  // order of the tables.
  std::vector<PairResult> pairs(static_cast<size_t>(pairCount(shapeCount)));
  // The table that filled each slot, or -1 while it is empty. It detects repeats, also within one
  // table, and lets the message name both sources.
  std::vector<int> source(pairs.size(), -1);
  for (size_t t = 0; t < tables.size(); ++t) {
    for (const PairResult& pair : tables[t].draws[draw]) {
      const long long p = pairIndex(shapeCount, {pair.first, pair.second});
      if (source[p] >= 0)
        throw MatrixError("the pair " + pairName(run, pair.first, pair.second) +
                          drawName(run, draw) + " is present more than once: in " +
                          tables[source[p]].path + " and in " +
                          tables[t].path);
      source[p] = static_cast<int>(t);
      pairs[p] = pair;
    }
  }
  long long missing = 0;
  ShapePair firstMissing;
  // Walks the pairs in row order instead of the slots, because the message needs the two shapes
  // and a slot number alone does not give them.
  for (int i = 0; i < shapeCount; ++i) {
    for (int j = i + 1; j < shapeCount; ++j) {
      if (source[pairIndex(shapeCount, {i, j})] >= 0) continue;
      if (missing == 0) firstMissing = {i, j};
      ++missing;
    }
  }
  if (missing > 0) {
    const int shards = tables.front().shard.count;
    // Recomputes the cut from the shape and shard counts, which checkSameRun has found equal in
    // all tables, so the result names the shard whose table is lacking.
    const int shard = shardOfPair(shapeCount, shards, firstMissing);
    throw MatrixError(std::to_string(missing) + " of " + std::to_string(pairs.size()) +
                      " pairs" + drawName(run, draw) + " are missing, the first " +
                      pairName(run, firstMissing.first, firstMissing.second) +
                      drawName(run, draw) + " of shard " +
                      describeShard({shard, shards}) + "; give the partial tables of every shard");
  }
  return pairs;
}

}  // namespace

RunDescription describeRun(const std::vector<ShapeEntry>& shapes, double delta, uint64_t seed,
                           int draws) {
  RunDescription run;
  run.delta = delta;
  run.seed = seed;
  run.draws = draws;
  // The order of `shapes` becomes the numbering that pairs and partial tables use.
  for (const ShapeEntry& shape : shapes)
    run.shapes.push_back({shape.name, shape.contentHash, shape.contentBytes, shape.vertexCount});
  return run;
}

double DistanceMatrix::at(int i, int j) const {
  if (i == j) return 0.0;
  // Only pairs with first < second are stored, so the lower half is read from its mirror: of 3
  // shapes, at(2, 0) reads (0, 2) at index 1. Both are copies, so the swap stays local.
  if (i > j) std::swap(i, j);
  return pairs()[static_cast<size_t>(pairIndex(size(), {i, j}))].distance;
}

void writeMatrixCsv(std::ostream& out, const DistanceMatrix& matrix) {
  // The comma before each name leaves the corner cell empty.
  for (const ShapeRecord& shape : matrix.run.shapes) out << ',' << csvField(shape.name);
  out << '\n';
  for (int i = 0; i < matrix.size(); ++i) {
    out << csvField(matrix.run.shapes[i].name);
    for (int j = 0; j < matrix.size(); ++j) out << ',' << formatExact(matrix.at(i, j));
    out << '\n';
  }
}

void writePairTable(std::ostream& out, const DistanceMatrix& matrix) {
  const bool severalDraws = matrix.draws.size() > 1;
  out << kPairTableHeader << (severalDraws ? ",seed" : "") << '\n';
  for (size_t d = 0; d < matrix.draws.size(); ++d) {
    for (const PairResult& pair : matrix.draws[d]) {
      out << csvField(matrix.run.shapes[pair.first].name) << ','
          << csvField(matrix.run.shapes[pair.second].name) << ',' << formatExact(pair.distance)
          << ',' << pair.firstVertex << ',' << pair.secondVertex << ',' << pair.firstBaseCount
          << ',' << pair.secondBaseCount << ',' << pair.comparisons;
      // Follows the same condition as the header, so lines and header keep the same number of
      // columns.
      if (severalDraws) out << ',' << drawSeed(matrix.run.seed, static_cast<int>(d));
      out << '\n';
    }
  }
}

// Needs at least two draws, since the deviation divides by draws - 1.
void writeStatisticsCsv(std::ostream& out, const DistanceMatrix& matrix) {
  out << "first,second,draws,mean,min,max,sd\n";
  const double draws = static_cast<double>(matrix.draws.size());
  for (size_t p = 0; p < matrix.pairs().size(); ++p) {
    double sum = 0.0, least = matrix.draws[0][p].distance, most = least;
    for (const std::vector<PairResult>& draw : matrix.draws) {
      sum += draw[p].distance;
      least = std::min(least, draw[p].distance);
      most = std::max(most, draw[p].distance);
    }
    const double mean = sum / draws;
    // A second pass, as the deviations need the finished mean. Distances 0.2 and 0.4 give mean
    // 0.3, squares 0.02 and a deviation of about 0.141.
    double squares = 0.0;
    for (const std::vector<PairResult>& draw : matrix.draws)
      squares += (draw[p].distance - mean) * (draw[p].distance - mean);
    const PairResult& pair = matrix.pairs()[p];
    out << csvField(matrix.run.shapes[pair.first].name) << ','
        << csvField(matrix.run.shapes[pair.second].name) << ',' << matrix.draws.size() << ','
        << formatExact(mean) << ',' << formatExact(least) << ',' << formatExact(most) << ','
        << formatExact(std::sqrt(squares / (draws - 1.0))) << '\n';
  }
}

void writePartialTable(std::ostream& out, const PartialTable& table) {
  // The table is built in memory first, so that the checksum is taken over exactly the text that
  // is written.
  std::ostringstream body;
  size_t pairLines = 0;
  // The count covers all draws together and precedes the pair lines, because the reader uses it to
  // know where they stop.
  for (const std::vector<PairResult>& draw : table.draws) pairLines += draw.size();
  body << kPartialTitle << '\n'
       << "delta " << formatExact(table.run.delta) << '\n'
       << "seed " << table.run.seed << '\n'
       << "draws " << table.run.draws << '\n'
       << "shard " << describeShard(table.shard) << '\n'
       << "shapes " << table.run.shapes.size() << '\n';
  for (const ShapeRecord& shape : table.run.shapes)
    body << hex64(shape.contentHash) << ' ' << shape.contentBytes << ' ' << shape.vertexCount
         << ' ' << shape.name << '\n';
  body << "pairs " << pairLines << '\n';
  for (size_t d = 0; d < table.draws.size(); ++d)
    for (const PairResult& pair : table.draws[d])
      body << pair.first << ' ' << pair.second << ' ' << d << ' ' << formatExact(pair.distance)
           << ' ' << pair.firstVertex << ' ' << pair.secondVertex << ' ' << pair.firstBaseCount
           << ' ' << pair.secondBaseCount << ' ' << pair.comparisons << '\n';
  const std::string text = body.str();
  // checksumOf over the whole text has to agree with the sum PartialReader extends line by line.
  // The end line follows the checksum and is not covered by it; it shows that the checksum line
  // was not the last thing to arrive.
  out << text << kPartialChecksum << ' ' << hex64(checksumOf(text, text.size())) << '\n'
      << kPartialEnd << '\n';
}

PartialTable readPartialTable(const std::string& path) {
  PartialReader in(path);
  PartialTable table;
  table.path = path;
  readTitle(in);
  table.run.delta = in.exact(in.labelled("delta"), "a delta");
  table.run.seed = in.integer<uint64_t>(in.labelled("seed"), "a seed");
  const std::string draws = in.labelled("draws");
  table.run.draws = in.integer<int>(draws, "a number of draws");
  if (table.run.draws < 1) in.failExpecting("a number of draws above 0", draws);
  // parseShard's own message speaks of a command line option; it is replaced by one that names the
  // file and line.
  try {
    table.shard = parseShard(in.labelled("shard"));
  } catch (const MatrixError&) {
    in.fail("expected a shard I/N");
  }
  const int shapeCount = in.integer<int>(in.labelled("shapes"), "a shape count");
  if (shapeCount < kMinShapes) in.fail("a collection has at least 2 shapes");
  for (int s = 0; s < shapeCount; ++s) table.run.shapes.push_back(readShapeRecord(in));
  const long long pairLines = in.integer<long long>(in.labelled("pairs"), "a pair count");
  // Sized before the pair lines, which are sorted into it by draw. A draw without pairs keeps an
  // empty list, so the merge can index each draw of each table.
  table.draws.resize(static_cast<size_t>(table.run.draws));
  for (long long p = 0; p < pairLines; ++p) {
    PairResult pair;
    const int draw = readPairLine(in, table.run, pair);
    table.draws[draw].push_back(pair);
  }
  readChecksum(in);
  if (in.line() != kPartialEnd) in.fail("expected 'end' after the checksum");
  return table;
}

DistanceMatrix mergePartialTables(const std::vector<PartialTable>& tables) {
  // Comes first because the reference run is taken from tables.front().
  if (tables.empty()) throw MatrixError("merge needs at least one partial table");
  // Has to precede placePairs, which sizes its slots by the first table's shapes and indexes the
  // others by the first table's draws.
  for (const PartialTable& table : tables) checkSameRun(tables.front(), table);
  DistanceMatrix matrix;
  matrix.run = tables.front().run;
  for (int d = 0; d < matrix.run.draws; ++d) matrix.draws.push_back(placePairs(tables, d));
  return matrix;
}
