// Writing and reading the tables. Distances are written in their shortest exact text, so a
// partial table read back gives the same bits and a merged matrix the same bytes.
#include "tables.h"

#include "matrix_error.h"
#include "numbers.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>

namespace {

const std::string kPartialTitle = "varnholt-matrix partial table, format 1";
const std::string kPartialEnd = "end";
constexpr int kMinShapes = 2;
const char* const kPairTableHeader =
    "first,second,distance,first_base_point,second_base_point,first_base_points,"
    "second_base_points,comparisons";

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
    if (!in_) throw MatrixError("cannot open the partial table \"" + path + "\"");
  }

  std::string line() {
    std::string text;
    if (!std::getline(in_, text)) fail("ends early; the shard that wrote it did not finish");
    ++lineNumber_;
    return text;
  }
  // A line "<label> <value>"; returns the value.
  std::string labelled(const std::string& label) {
    const std::string text = line();
    if (text.compare(0, label.size() + 1, label + " ") != 0)
      fail("expected '" + label + " ...', found '" + text + "'");
    return text.substr(label.size() + 1);
  }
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
};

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
  return text.size() == 16 && end.ec == std::errc() && end.ptr == last;
}

ShapeRecord readShapeRecord(PartialReader& in) {
  const std::vector<std::string> fields = words(in.line(), 3);
  if (fields.size() != 3) in.fail("expected '<content hash> <bytes> <name>'");
  ShapeRecord shape;
  if (!parseHash(fields[0], shape.contentHash))
    in.fail("expected a content hash of 16 hex digits, found '" + fields[0] + "'");
  shape.contentBytes = in.integer<uint64_t>(fields[1], "a byte count");
  shape.name = fields[2];
  return shape;
}

PairResult readPairLine(PartialReader& in, int shapeCount) {
  const std::vector<std::string> fields = words(in.line(), 8);
  if (fields.size() != 8) in.fail("expected a pair line of 8 fields");
  PairResult pair;
  pair.first = in.integer<int>(fields[0], "a shape number");
  pair.second = in.integer<int>(fields[1], "a shape number");
  if (pair.first < 0 || pair.first >= pair.second || pair.second >= shapeCount)
    in.fail("the pair " + fields[0] + " " + fields[1] + " is not two shapes i < j of " +
            std::to_string(shapeCount));
  pair.distance = in.exact(fields[2], "a distance");
  pair.firstVertex = in.integer<int>(fields[3], "a vertex id");
  pair.secondVertex = in.integer<int>(fields[4], "a vertex id");
  pair.firstBaseCount = in.integer<int>(fields[5], "a base-point count");
  pair.secondBaseCount = in.integer<int>(fields[6], "a base-point count");
  pair.comparisons = in.integer<long long>(fields[7], "a comparison count");
  return pair;
}

bool sameShape(const ShapeRecord& a, const ShapeRecord& b) {
  return a.name == b.name && a.contentHash == b.contentHash && a.contentBytes == b.contentBytes;
}

bool sameShapes(const RunDescription& a, const RunDescription& b) {
  return std::equal(a.shapes.begin(), a.shapes.end(), b.shapes.begin(), b.shapes.end(), sameShape);
}

void checkSameRun(const PartialTable& reference, const PartialTable& table) {
  const auto refuse = [&](const std::string& what) {
    throw MatrixError(table.path + ": belongs to another run than " + reference.path + " (" +
                      what + ")");
  };
  if (table.run.delta != reference.run.delta) refuse("delta differs");
  if (table.run.seed != reference.run.seed) refuse("seed differs");
  if (table.shard.count != reference.shard.count) refuse("shard count differs");
  if (!sameShapes(table.run, reference.run)) refuse("the meshes differ");
}

std::string pairName(const RunDescription& run, int i, int j) {
  return "(" + run.shapes[i].name + ", " + run.shapes[j].name + ")";
}

// Every pair must come from exactly one table; missing pairs are named with their shard.
std::vector<PairResult> placePairs(const std::vector<PartialTable>& tables) {
  const RunDescription& run = tables.front().run;
  const int shapeCount = static_cast<int>(run.shapes.size());
  std::vector<PairResult> pairs(static_cast<size_t>(pairCount(shapeCount)));
  std::vector<int> source(pairs.size(), -1);
  for (size_t t = 0; t < tables.size(); ++t) {
    for (const PairResult& pair : tables[t].pairs) {
      const long long p = pairIndex(shapeCount, {pair.first, pair.second});
      if (source[p] >= 0)
        throw MatrixError("the pair " + pairName(run, pair.first, pair.second) +
                          " is present more than once: in " + tables[source[p]].path + " and in " +
                          tables[t].path);
      source[p] = static_cast<int>(t);
      pairs[p] = pair;
    }
  }
  long long missing = 0;
  ShapePair firstMissing;
  for (int i = 0; i < shapeCount; ++i) {
    for (int j = i + 1; j < shapeCount; ++j) {
      if (source[pairIndex(shapeCount, {i, j})] >= 0) continue;
      if (missing == 0) firstMissing = {i, j};
      ++missing;
    }
  }
  if (missing > 0) {
    const int shards = tables.front().shard.count;
    const int shard = shardOfEveryPair(shapeCount, shards)[pairIndex(shapeCount, firstMissing)];
    throw MatrixError(std::to_string(missing) + " of " + std::to_string(pairs.size()) +
                      " pairs are missing, the first " +
                      pairName(run, firstMissing.first, firstMissing.second) + " of shard " +
                      describeShard({shard, shards}) + "; give the partial tables of every shard");
  }
  return pairs;
}

}  // namespace

RunDescription describeRun(const std::vector<ShapeEntry>& shapes, double delta, uint64_t seed) {
  RunDescription run;
  run.delta = delta;
  run.seed = seed;
  for (const ShapeEntry& shape : shapes)
    run.shapes.push_back({shape.name, shape.contentHash, shape.contentBytes});
  return run;
}

double DistanceMatrix::at(int i, int j) const {
  if (i == j) return 0.0;
  if (i > j) std::swap(i, j);
  return pairs[static_cast<size_t>(pairIndex(size(), {i, j}))].distance;
}

void writeMatrixCsv(std::ostream& out, const DistanceMatrix& matrix) {
  for (const ShapeRecord& shape : matrix.run.shapes) out << ',' << csvField(shape.name);
  out << '\n';
  for (int i = 0; i < matrix.size(); ++i) {
    out << csvField(matrix.run.shapes[i].name);
    for (int j = 0; j < matrix.size(); ++j) out << ',' << formatExact(matrix.at(i, j));
    out << '\n';
  }
}

void writePairTable(std::ostream& out, const DistanceMatrix& matrix) {
  out << kPairTableHeader << '\n';
  for (const PairResult& pair : matrix.pairs)
    out << csvField(matrix.run.shapes[pair.first].name) << ','
        << csvField(matrix.run.shapes[pair.second].name) << ',' << formatExact(pair.distance)
        << ',' << pair.firstVertex << ',' << pair.secondVertex << ',' << pair.firstBaseCount
        << ',' << pair.secondBaseCount << ',' << pair.comparisons << '\n';
}

void writePartialTable(std::ostream& out, const PartialTable& table) {
  out << kPartialTitle << '\n'
      << "delta " << formatExact(table.run.delta) << '\n'
      << "seed " << table.run.seed << '\n'
      << "shard " << describeShard(table.shard) << '\n'
      << "shapes " << table.run.shapes.size() << '\n';
  for (const ShapeRecord& shape : table.run.shapes)
    out << hex64(shape.contentHash) << ' ' << shape.contentBytes << ' ' << shape.name << '\n';
  out << "pairs " << table.pairs.size() << '\n';
  for (const PairResult& pair : table.pairs)
    out << pair.first << ' ' << pair.second << ' ' << formatExact(pair.distance) << ' '
        << pair.firstVertex << ' ' << pair.secondVertex << ' ' << pair.firstBaseCount << ' '
        << pair.secondBaseCount << ' ' << pair.comparisons << '\n';
  out << kPartialEnd << '\n';
}

PartialTable readPartialTable(const std::string& path) {
  PartialReader in(path);
  PartialTable table;
  table.path = path;
  if (in.line() != kPartialTitle) in.fail("is not a varnholt-matrix partial table of format 1");
  table.run.delta = in.exact(in.labelled("delta"), "a delta");
  table.run.seed = in.integer<uint64_t>(in.labelled("seed"), "a seed");
  try {
    table.shard = parseShard(in.labelled("shard"));
  } catch (const MatrixError&) {
    in.fail("expected a shard I/N");
  }
  const int shapeCount = in.integer<int>(in.labelled("shapes"), "a shape count");
  if (shapeCount < kMinShapes) in.fail("a collection has at least 2 shapes");
  for (int s = 0; s < shapeCount; ++s) table.run.shapes.push_back(readShapeRecord(in));
  const long long pairLines = in.integer<long long>(in.labelled("pairs"), "a pair count");
  for (long long p = 0; p < pairLines; ++p) table.pairs.push_back(readPairLine(in, shapeCount));
  if (in.line() != kPartialEnd) in.fail("expected 'end' after the pairs");
  return table;
}

DistanceMatrix mergePartialTables(const std::vector<PartialTable>& tables) {
  if (tables.empty()) throw MatrixError("merge needs at least one partial table");
  for (const PartialTable& table : tables) checkSameRun(tables.front(), table);
  DistanceMatrix matrix;
  matrix.run = tables.front().run;
  matrix.pairs = placePairs(tables);
  return matrix;
}
