// OBJ: one statement a line. `v x y z` adds a vertex (a w or colours after the coordinates are
// ignored); `f` a polygon of vertex references `i`, `i/t`, `i//n` or `i/t/n`, counted from 1, or
// from the end of the vertices so far when negative, split into its fan. Every other
// statement (groups, materials, texture coordinates, normals) is ignored, its names in any
// 8-bit encoding; a NUL byte is refused, since the file is then no 8-bit text (UTF-16).
#include "varnholt/mesh/mesh_formats.h"

#include <climits>

namespace varnholt {

namespace mesh_input {

namespace {

constexpr std::size_t kMinFaceVertices = 3;
constexpr int kComment = '#';

class ObjLines {
 public:
  ObjLines(TextScanner& text, Mesh& mesh)
      : in_(text.source()), line_(text.newlinesSeen() + 1), mesh_(mesh), checks_(in_.fileName()) {}

  void read() {
    std::string keyword;
    while (in_.peek() != kEnd) {
      skipSpaces();
      if (in_.peek() == kComment) {
        finishLine(true);
        continue;
      }
      readWord(keyword, "a statement");
      if (keyword == "v")
        readVertex();
      else if (keyword == "f")
        readFace();
      finishLine(false);
    }
  }

 private:
  Record record() const { return {"line", line_}; }

  [[noreturn]] void refuse(const std::string& problem) const { in_.refuse(record(), problem); }

  void refuseNul() const {
    refuse("a NUL byte: the file is not 8-bit text (is it UTF-16?)");
  }

  void skipSpaces() {
    for (int c = in_.peek(); c != '\n' && c != kEnd && isBlank(c); c = in_.peek()) in_.advance();
  }

  // The next word of the line, empty at its end or at a comment; at most kMaxTokenChars.
  void readWord(std::string& word, const char* expected) {
    skipSpaces();
    word.clear();
    for (int c = in_.peek(); c != kEnd && !isBlank(c) && c != kComment; c = in_.peek()) {
      if (c == 0) refuseNul();
      if (word.size() == kMaxTokenChars)
        refuse(std::string("expected ") + expected + ", found '" +
               printable(word.substr(0, kMaxQuotedToken)) + "...' (longer than " +
               std::to_string(kMaxTokenChars) + " characters)");
      word.push_back(static_cast<char>(c));
      in_.advance();
    }
  }

  // The rest of the line is read past, its newline included. A comment's text is not looked
  // at: a NUL byte in it says nothing of the file's encoding.
  void finishLine(bool inComment) {
    for (int c = in_.get(); c != kEnd; c = in_.get()) {
      if (c == kComment) inComment = true;
      if (c == 0 && !inComment) refuseNul();
      if (c == '\n') break;
    }
    ++line_;
  }

  std::string found(const std::string& word) const {
    if (word.empty()) return "the end of the line";
    return "'" + printable(word.size() > kMaxQuotedToken ? word.substr(0, kMaxQuotedToken) + "..."
                                                         : word) + "'";
  }

  double readCoordinate() {
    readWord(word_, "a finite coordinate");
    double value = 0;
    bool outOfRange = false;
    if (!parseDouble(word_, value, outOfRange))
      refuse("expected a finite coordinate, found " + found(word_));
    if (outOfRange) refuse("expected a finite coordinate, found a number out of range");
    return value;
  }

  void readVertex() {
    Point3D p;
    p.x = readCoordinate();
    p.y = readCoordinate();
    p.z = readCoordinate();
    checks_.checkFinite(p, record());
    if (mesh_.points.size() == static_cast<std::size_t>(INT_MAX))
      refuse("more than " + std::to_string(INT_MAX) + " vertices");
    mesh_.points.push_back(p);
  }

  // The vertex id of a reference: its index before the first '/'.
  int vertexId(const std::string& reference) {
    const std::string index = reference.substr(0, reference.find('/'));
    long long value = 0;
    bool outOfRange = false;
    if (!parseInteger(index, value, outOfRange))
      refuse("expected a vertex reference, found " + found(reference));
    const long long defined = static_cast<long long>(mesh_.points.size());
    const long long id = outOfRange ? -1 : value < 0 ? defined + value : value - 1;
    if (value == 0 || id < 0 || id >= defined)
      refuse("vertex index " + index + " refers to no vertex defined before this line (" +
             std::to_string(defined) + " are)");
    return static_cast<int>(id);
  }

  void readFace() {
    ids_.clear();
    for (readWord(word_, "a vertex reference"); !word_.empty();
         readWord(word_, "a vertex reference"))
      ids_.push_back(vertexId(word_));
    if (ids_.size() < kMinFaceVertices)
      refuse("the vertex count " + std::to_string(ids_.size()) + " is below 3");
    appendFan(ids_, mesh_, checks_, record());
  }

  ByteSource& in_;
  long long line_;
  Mesh& mesh_;
  const MeshChecks checks_;
  std::string word_;
  std::vector<int> ids_;
};

}  // namespace

void readObj(TextScanner& text, Mesh& mesh, AnnouncedCounts&) {
  ObjLines(text, mesh).read();
  if (mesh.points.empty()) text.source().refuse("", "the mesh has no vertices");
  if (mesh.triangles.size() > static_cast<std::size_t>(INT_MAX))
    text.source().refuse("", "more than " + std::to_string(INT_MAX) + " triangles");
}

}  // namespace mesh_input

}  // namespace varnholt
