// The mesh reader's pieces shared by every format (mesh_input.cpp): the file's bytes through a
// bounded buffer, text scanning with bounded tokens, the checks every mesh passes and the
// refusals. Memory stays independent of the file's size: no token, line or header is ever
// held whole beyond the bounds below.
#pragma once

#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/store/position_key.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnholt {

namespace mesh_input {

constexpr int kEnd = -1;                      // peek() and get() at the end of the file
constexpr std::size_t kBufferBytes = 1 << 16;
constexpr std::size_t kMaxNumberChars = 4096;  // a longer number is refused, not collected
constexpr std::size_t kMaxQuotedToken = 40;    // longer offending text is cut in the message
constexpr std::size_t kMaxTokenChars = 4096;   // a whole-token read refuses a longer token

// A part of the mesh, named in messages; cheap to make, its name is only built on failure.
struct Record {
  const char* kind;
  long long number = -1;  // vertices, faces and facets from 0, OBJ lines from 1; -1: none
  std::string name() const;
};
inline Record vertexRecord(long long v) { return {"vertex", v}; }
inline Record faceRecord(long long f) { return {"face", f}; }

// Offending text as it can be shown on a terminal: control bytes as \xNN.
std::string printable(const std::string& text);

// The bytes of one mesh file, read through a buffer of kBufferBytes.
class ByteSource {
 public:
  // Opens the file; refuses it when it cannot be opened.
  explicit ByteSource(const std::string& fileName);
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  const std::string& fileName() const { return fileName_; }
  int peek() { return pos_ < end_ ? buffer_[pos_] : refillAndPeek(); }
  int get() {
    const int c = peek();
    if (c != kEnd) ++pos_;
    return c;
  }
  void advance() { ++pos_; }  // after a peek that was not kEnd
  // Makes the next `count` bytes (count <= kBufferBytes) available to window(); fewer when the
  // file ends first. Returns how many are available.
  std::size_t ensure(std::size_t count);
  const unsigned char* window() const { return buffer_.data() + pos_; }
  void skipAvailable(std::size_t count) { pos_ += count; }  // count <= what ensure() gave
  // Copies `count` bytes out; false when the file ends first.
  bool read(void* out, std::size_t count);
  // Discards `count` bytes; false when the file ends first.
  bool skip(std::uint64_t count);
  std::uint64_t offset() const { return consumed_ + pos_; }  // bytes consumed so far
  // The size of a regular file, or -1 (a pipe, a device).
  long long regularFileSize() const { return regularSize_; }
  // From the current position on, a CR that no LF follows reads as LF, so that text written
  // with old Mac line ends has its lines; a CR LF stays as it is. For text formats only.
  void readLoneCrAsNewline();

  [[noreturn]] void refuse(const std::string& record, const std::string& problem) const;
  [[noreturn]] void refuse(const Record& record, const std::string& problem) const {
    refuse(record.name(), problem);
  }

 private:
  int refillAndPeek();
  void refill();  // more bytes after the unread ones; refuses the file on a read error
  void translateLoneCrs();  // the bytes from translated_ to end_
  int byteAfterBuffer();    // the file's next unread byte, left unread; kEnd at its end

  std::string fileName_;
  std::FILE* file_ = nullptr;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t consumed_ = 0;  // bytes before buffer_[0]
  bool atEnd_ = false;
  long long regularSize_ = -1;
  bool translateCrs_ = false;
  std::size_t translated_ = 0;  // buffer_[pos_..translated_) has had its lone CRs translated
};

// Text scanning over a ByteSource. Blanks are the C library's white space; where comments are
// on, a line whose first non-blank character is '#' counts as blank, and where they are on
// anywhere, a '#' wherever a token could start begins a comment to the end of its line.
class TextScanner {
 public:
  TextScanner(ByteSource& source, bool commentLines) : in_(source), comments_(commentLines) {}
  ByteSource& source() { return in_; }

  // Skips blanks (and comment lines), newlines included.
  void skipBlanks();
  // Skips the rest of the line, newline included, but never more than `limit` bytes.
  void skipRestOfLine(std::size_t limit);
  // The next whitespace-delimited token, at most kMaxTokenChars; false at the end of the file.
  // A longer token is refused in `record`, quoted.
  bool readToken(std::string& token, const Record& record, const char* expected);

  // Formatted extraction as a C++ stream does it: the longest prefix that looks like a number is
  // consumed, then converted; a failure names what stood there. `expected` describes the number.
  int scanInt(const Record& record, const char* expected);
  double scanDouble(const Record& record, const char* expected);

  // What stands at the current position, for a message: "'text'" (cut to kMaxQuotedToken) or
  // "the end of the file". Reads at most kMaxQuotedToken + 1 bytes of it.
  std::string describeNextToken();

  void setCommentsAnywhere() { commentsAnywhere_ = true; }
  long long newlinesSeen() const { return newlines_; }

 private:
  void countByte(int c);
  [[noreturn]] void refuseNumber(const Record& record, const char* expected, bool outOfRange);
  void consumeDigits(std::string& text, std::size_t& consumed, const Record& record,
                     const char* expected, bool& foundDigit);

  ByteSource& in_;
  bool comments_;
  bool commentsAnywhere_ = false;
  bool lineStart_ = true;  // only blanks since the last newline (or the file's start)
  long long newlines_ = 0;
  std::string number_;  // the scanned text of the current number
};

bool isBlank(int c);  // the C library's white space in the C locale
inline std::uint32_t littleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
bool isDigit(int c);

// Conversions of a whole token, as the file's text formats write numbers. False when the
// token is not such a number; `outOfRange` says that it is one, beyond the type.
bool parseDouble(const std::string& token, double& value, bool& outOfRange);
bool parseInteger(const std::string& token, long long& value, bool& outOfRange);

// The checks every mesh passes, whatever its source, with the messages of the file's records.
class MeshChecks {
 public:
  MeshChecks(std::string source) : source_(std::move(source)) {}
  const std::string& source() const { return source_; }
  [[noreturn]] void refuse(const std::string& record, const std::string& problem) const;
  [[noreturn]] void refuse(const Record& record, const std::string& problem) const {
    refuse(record.name(), problem);
  }
  // "vertex v: a coordinate is not finite" unless all three are finite.
  void checkFinite(const Point3D& p, const Record& record) const;
  // "<record>: vertex id i is outside 0..n-1"
  void checkId(long long id, std::size_t vertexCount, const Record& record) const;
  // The sides a-b, b-c, a-c of a triangle of `record` must have finite lengths whose squares
  // are normal numbers (or 0 for coincident ends).
  void checkSides(const std::vector<Point3D>& points, const Triangle& t, const Record& record) const;

 private:
  std::string source_;
};

// The vertex of each distinct position seen so far, numbered in the order of first sight: the
// welding of vertices whose three coordinates are exactly equal (-0 and +0 alike).
class PositionIds {
 public:
  static constexpr int kFull = -1;  // idOf() when a new position would exceed INT_MAX vertices
  explicit PositionIds(std::vector<Point3D>& points) : points_(points) {}
  // The vertex at `p`, appended to the points when the position is new (keeping p's bits).
  int idOf(const Point3D& p);
  void reserve(std::size_t positions) { ids_.reserve(positions); }

 private:
  std::vector<Point3D>& points_;
  std::unordered_map<PositionKey, int, PositionKeyHash> ids_;
};

// Welds the mesh of a file's vertex list: vertices at exactly equal positions become one,
// vertices that no triangle uses are dropped (unless there are no triangles: a point cloud
// keeps its distinct positions), and the vertices are renumbered in the order of their first
// appearance in the list. `fileToMesh`, when given, receives the new id of each old vertex
// (-1 for a dropped one).
void weldVertices(Mesh& mesh, std::vector<int>* fileToMesh);

// Appends the fan (i0, i1, i2), (i0, i2, i3), ... of a polygon whose ids are checked, with
// the sides of each triangle checked. `ids` holds at least three.
void appendFan(const std::vector<int>& ids, Mesh& mesh, const MeshChecks& checks,
               const Record& record);

}  // namespace mesh_input

}  // namespace varnholt
