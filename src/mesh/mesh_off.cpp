// OFF: the header line, V and F, 3·V coordinates, then F faces of k vertex ids, each polygon
// split into its fan. Numbers are read as a C++ stream extracts them, so that every file of
// triangles keeps the graph it has always been read to.
//
// The header line is skipped whatever it holds, as it always was, unless it holds what
// exporters put there: the counts after the keyword ("OFF 8 6 0", "OFF28048 35408 0"), or a
// keyword of the Geomview family [ST][C][N]OFF that announces texture coordinates, a colour or
// a normal after each vertex's coordinates. '#' starts a comment anywhere on a line.
#include "varnholt/mesh/mesh_formats.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <limits>

namespace varnholt {

namespace mesh_input {

namespace {

// A skip discards at most this, the newline included.
constexpr std::size_t kMaxSkippedLine = 256;
constexpr int kMinFaceVertices = 3;
constexpr std::size_t kMaxReserved = 1 << 20;  // the counts are the file's own: trust them
                                               // this far before the content bears them out
constexpr std::size_t kMaxCountsOnHeaderLine = 3;  // V, F and the edge count
const Record kHeader{"header"};
const char kKeyword[] = "OFF";
constexpr std::size_t kKeywordLength = sizeof kKeyword - 1;

// "OFF28048 35408 0": the counts follow the keyword on its line, as some collections write it.
bool countsFollowKeyword(ByteSource& in) {
  return in.ensure(kKeywordLength + 1) == kKeywordLength + 1 &&
         std::equal(kKeyword, kKeyword + kKeywordLength, in.window()) &&
         isDigit(in.window()[kKeywordLength]);
}

// What a header keyword announces. Geomview's prefixes, in this order: ST (texture
// coordinates), C (a colour), N (a normal), 4 (a fourth coordinate), n (another dimension).
struct Keyword {
  bool isOff = false;           // the word is OFF (in any case) or a prefixed form of it
  bool vertexExtras = false;    // each vertex line holds more numbers after x y z
  bool otherDimension = false;  // 4 or n: vertices are not three coordinates
};

Keyword parseKeyword(const std::string& word) {
  Keyword keyword;
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") {
    keyword.isOff = true;
    return keyword;
  }
  std::size_t at = 0;
  const auto take = [&](const char* prefix) {
    const std::size_t length = std::char_traits<char>::length(prefix);
    if (word.compare(at, length, prefix) != 0) return false;
    at += length;
    return true;
  };
  for (const char* extra : {"ST", "C", "N"}) keyword.vertexExtras |= take(extra);
  for (const char* dimension : {"4", "n"}) keyword.otherDimension |= take(dimension);
  keyword.isOff = word.compare(at, std::string::npos, kKeyword) == 0;
  return keyword;
}

bool isInteger(const std::string& token) {
  const std::size_t digits = token[0] == '-' || token[0] == '+' ? 1 : 0;
  return token.size() > digits &&
         std::all_of(token.begin() + digits, token.end(), [](char c) { return isDigit(c); });
}

// The header line as it stands in the buffer, not consumed: its words before any comment.
// `complete` is false when it does not end within the bytes a skip may discard.
struct HeaderLine {
  bool complete = false;
  std::vector<std::string> words;
};

HeaderLine peekHeaderLine(ByteSource& in) {
  const std::size_t available = in.ensure(kMaxSkippedLine);
  const unsigned char* bytes = in.window();
  HeaderLine line;
  std::string word;
  bool comment = false;
  for (std::size_t i = 0; i <= available; ++i) {
    const bool atEnd = i == available;
    if (atEnd && available == kMaxSkippedLine) return line;  // longer than a skip
    const int c = atEnd ? '\n' : bytes[i];
    if (c == '#') comment = true;
    if (!comment && !isBlank(c)) {
      word.push_back(static_cast<char>(c));
      continue;
    }
    if (!word.empty()) line.words.push_back(word);
    word.clear();
    if (c == '\n') break;
  }
  line.complete = true;
  return line;
}

// The counts stand on the keyword's line when all that follows the keyword is a few integers.
bool countsOnLine(const HeaderLine& line) {
  const std::size_t after = line.words.size() - 1;
  return after >= 1 && after <= kMaxCountsOnHeaderLine &&
         std::all_of(line.words.begin() + 1, line.words.end(), isInteger);
}

void readCounts(TextScanner& text, AnnouncedCounts& counts) {
  ByteSource& in = text.source();
  counts.vertices = text.scanInt(kHeader, "the vertex count");
  counts.faces = text.scanInt(kHeader, "the face count");
  text.skipRestOfLine(kMaxSkippedLine);  // normally the edge count, which the graph counts itself
  if (counts.vertices < 0)
    in.refuse(kHeader, "the vertex count " + std::to_string(counts.vertices) + " is negative");
  if (counts.faces < 0)
    in.refuse(kHeader, "the face count " + std::to_string(counts.faces) + " is negative");
  if (counts.vertices == 0) in.refuse(kHeader, "the mesh has no vertices");
}

// The keyword's line: refused when it announces what is not read; past it, the counts.
void readKeywordLine(TextScanner& text, const HeaderLine& line, const Keyword& keyword) {
  ByteSource& in = text.source();
  const std::string& word = line.words[0];
  if (keyword.otherDimension)
    in.refuse(kHeader, "the keyword '" + printable(word) +
                           "' announces vertices of other than three coordinates, which are not "
                           "read");
  if (line.words.size() > 1 && line.words[1] == "BINARY")
    in.refuse(kHeader, "binary OFF ('" + printable(word) + " BINARY') is not read; write the "
                       "mesh as text");
  in.skipAvailable(word.size());
  if (!countsOnLine(line)) text.skipRestOfLine(kMaxSkippedLine);
}

// The header: V and F read, and whether each vertex line holds more than its coordinates.
// `text` stands at the first line that is neither blank nor a comment.
bool readHeader(TextScanner& text, AnnouncedCounts& counts) {
  ByteSource& in = text.source();
  const bool onFirstLine = text.newlinesSeen() == 0;
  bool vertexExtras = false;
  if (countsFollowKeyword(in)) {
    in.skipAvailable(kKeywordLength);
  } else {
    const HeaderLine line = peekHeaderLine(in);
    const Keyword keyword = line.complete && !line.words.empty() ? parseKeyword(line.words[0])
                                                                 : Keyword();
    if (line.complete && !line.words.empty() && line.words[0].rfind("appearance", 0) == 0)
      in.refuse(kHeader, "a Geomview appearance block stands before the header; it is not "
                         "read (remove it, from 'appearance {' to its closing brace)");
    if (keyword.isOff) {
      readKeywordLine(text, line, keyword);
      vertexExtras = keyword.vertexExtras;
    } else if (onFirstLine) {
      text.skipRestOfLine(kMaxSkippedLine);  // anything, skipped as it has always been
    }
    // Otherwise the file's first line, blank or a comment, was its header: the counts follow.
  }
  readCounts(text, counts);
  return vertexExtras;
}

void readVertices(TextScanner& text, int vertexCount, bool vertexExtras, Mesh& mesh) {
  mesh.points.reserve(std::min<std::size_t>(vertexCount, kMaxReserved));
  for (int v = 0; v < vertexCount; ++v) {
    Point3D p;
    p.x = text.scanDouble(vertexRecord(v), "a finite coordinate");
    p.y = text.scanDouble(vertexRecord(v), "a finite coordinate");
    p.z = text.scanDouble(vertexRecord(v), "a finite coordinate");
    if (vertexExtras) text.skipRestOfLine(std::numeric_limits<std::size_t>::max());
    mesh.points.push_back(p);
  }
}

int readVertexId(TextScanner& text, const MeshChecks& checks, int f, std::size_t vertexCount) {
  const int id = text.scanInt(faceRecord(f), "a vertex id");
  checks.checkId(id, vertexCount, faceRecord(f));
  return id;
}

void readFaces(TextScanner& text, int faceCount, Mesh& mesh) {
  const MeshChecks checks(text.source().fileName());
  const std::size_t vertexCount = mesh.points.size();
  mesh.triangles.reserve(std::min<std::size_t>(faceCount, kMaxReserved));
  std::vector<int> ids;
  for (int f = 0; f < faceCount; ++f) {
    const int faceVertices = text.scanInt(faceRecord(f), "the face's vertex count");
    if (faceVertices < kMinFaceVertices)
      checks.refuse(faceRecord(f), "the vertex count " + std::to_string(faceVertices) +
                                       " is below 3");
    ids.clear();
    for (int k = 0; k < faceVertices; ++k)
      ids.push_back(readVertexId(text, checks, f, vertexCount));
    if (mesh.triangles.size() + ids.size() - 2 > static_cast<std::size_t>(INT_MAX))
      checks.refuse(faceRecord(f), "more than " + std::to_string(INT_MAX) + " triangles");
    appendFan(ids, mesh, checks, faceRecord(f));
    text.skipRestOfLine(kMaxSkippedLine);  // colours, comments
  }
}

}  // namespace

void readOff(TextScanner& text, Mesh& mesh, AnnouncedCounts& counts) {
  text.setCommentsAnywhere();
  const bool vertexExtras = readHeader(text, counts);
  readVertices(text, static_cast<int>(counts.vertices), vertexExtras, mesh);
  readFaces(text, static_cast<int>(counts.faces), mesh);
}

}  // namespace mesh_input

}  // namespace varnholt
