// The mesh reader's shared pieces: buffered bytes, bounded text scanning, the mesh checks.
#include "varnholt/mesh/mesh_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace varnholt {

namespace mesh_input {

namespace {

// The system's reason for the last failed call, if it gave one.
std::string systemReason() {
  return errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string();
}

}  // namespace

std::string Record::name() const {
  // A negative number marks a record without one, so its kind stands alone; otherwise {"vertex",
  // 7} gives "vertex 7".
  return number < 0 ? kind : kind + (" " + std::to_string(number));
}

std::string printable(const std::string& text) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Only control bytes and DEL are escaped, so ESC becomes \x1b. Bytes from 0x80 up pass
    // unchanged, which keeps UTF-8 text intact.
    if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

bool isBlank(int c) {
  // kEnd is not a blank, so a loop that runs until a blank must test for the end of the file
  // itself.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// kEnd is not a digit either, so digit loops stop at the end of the file without a test of their
// own.
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------------------------
// ByteSource
// ---------------------------------------------------------------------------------------------

ByteSource::ByteSource(const std::string& fileName) : fileName_(fileName), buffer_(kBufferBytes) {
  // Cleared first, so that systemReason() cannot report an error left over from some earlier call.
  errno = 0;
  file_ = std::fopen(fileName.c_str(), "rb");
  if (file_ == nullptr) refuse("", "cannot be opened for reading" + systemReason());
  struct stat status;
  if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode))
    regularSize_ = static_cast<long long>(status.st_size);
}

ByteSource::~ByteSource() {
  if (file_ != nullptr) std::fclose(file_);
}

void ByteSource::refuse(const std::string& record, const std::string& problem) const {
  throw MeshFileError(fileName_, record, problem);
}

void ByteSource::refill() {
  // The end is remembered: once a read has given nothing, later calls leave the buffer alone and
  // peek() keeps returning kEnd.
  if (atEnd_) return;
  if (pos_ > 0) {  // keep the unread bytes at the front
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    consumed_ += pos_;
    end_ -= pos_;
    // translated_ counts from the buffer's start, so it moves down with the bytes. It may lie
    // behind pos_ (it stays 0 while translation is off), and the min keeps the unsigned
    // subtraction from wrapping.
    translated_ -= std::min(translated_, pos_);
    pos_ = 0;
  }
  errno = 0;
  // There must be room behind the unread bytes: a request for 0 bytes would return 0 and be taken
  // for the end of the file. The callers refill only when the buffer is used up or, in ensure(),
  // holds fewer than `count` bytes, hence the limit of kBufferBytes on that count.
  const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += got;
  if (got == 0) {
    if (std::ferror(file_)) refuse("", "cannot be read" + systemReason());
    atEnd_ = true;
  }
  // New bytes are translated before a caller can see them, so peek() and window() agree on where
  // lines end.
  if (translateCrs_) translateLoneCrs();
}

void ByteSource::readLoneCrAsNewline() {
  translateCrs_ = true;
  translated_ = pos_;
  translateLoneCrs();
}

int ByteSource::byteAfterBuffer() {
  if (atEnd_) return kEnd;
  const int c = std::fgetc(file_);
  if (c == EOF) return kEnd;  // a read error shows again, and is refused, at the next refill
  // One byte of push-back is what the C library guarantees. The next fread delivers this byte
  // again, so nothing is lost or read twice.
  std::ungetc(c, file_);
  return c;
}

void ByteSource::translateLoneCrs() {
  while (translated_ < end_) {
    const void* cr = std::memchr(buffer_.data() + translated_, '\r', end_ - translated_);
    if (cr == nullptr) {
      translated_ = end_;
      return;
    }
    translated_ = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - buffer_.data());
    // A CR that ends the buffer can only be judged by the byte still in the file; without that
    // look ahead, a CR LF split between two refills would turn into two newlines. "a\rb\r\n"
    // becomes "a\nb\r\n".
    const int next = translated_ + 1 < end_ ? buffer_[translated_ + 1] : byteAfterBuffer();
    if (next != '\n') buffer_[translated_] = '\n';
    ++translated_;
  }
}

int ByteSource::refillAndPeek() {
  refill();
  return pos_ < end_ ? buffer_[pos_] : kEnd;
}

// Each refill either adds bytes or sets atEnd_, so the loop ends. The unread bytes may move to the
// front of the buffer, so a window() pointer taken before this call must not be used after it.
std::size_t ByteSource::ensure(std::size_t count) {
  while (end_ - pos_ < count && !atEnd_) refill();
  return std::min(count, end_ - pos_);
}

// Works piece by piece, so `count` may exceed the buffer. When the file ends early, `out` already
// holds the bytes that were there, and they are consumed.
bool ByteSource::read(void* out, std::size_t count) {
  unsigned char* target = static_cast<unsigned char*>(out);
  while (count > 0) {
    // The comma expression refills an empty buffer and then looks again; if it is still empty, the
    // file has ended.
    if (pos_ == end_ && (refill(), pos_ == end_)) return false;
    const std::size_t part = std::min(count, end_ - pos_);
    std::memcpy(target, buffer_.data() + pos_, part);
    target += part;
    pos_ += part;
    count -= part;
  }
  return true;
}

// Reads past the bytes instead of seeking, so it also works on a pipe.
bool ByteSource::skip(std::uint64_t count) {
  while (count > 0) {
    if (pos_ == end_ && (refill(), pos_ == end_)) return false;
    // The minimum is taken in 64 bits before narrowing, so a huge `count` is not cut down where
    // size_t is smaller.
    const std::size_t part = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(end_ - pos_)));
    pos_ += part;
    count -= part;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TextScanner
// ---------------------------------------------------------------------------------------------

void TextScanner::countByte(int c) {
  // Blanks other than the newline leave lineStart_ as it was, so an indented '#' still starts a
  // comment line.
  if (c == '\n') {
    lineStart_ = true;
    ++newlines_;
  } else if (!isBlank(c)) {
    lineStart_ = false;
  }
}

void TextScanner::skipBlanks() {
  for (int c = in_.peek(); c != kEnd; c = in_.peek()) {
    if (isBlank(c)) {
      in_.advance();
      countByte(c);
    } else if (c == '#' && comments_ && (lineStart_ || commentsAnywhere_)) {
      // The comment's text goes uncounted, since only its newline matters: it raises the line
      // count and sets lineStart_ again, so that a comment line directly below is recognised too.
      while ((c = in_.get()) != kEnd && c != '\n') {}
      if (c == '\n') countByte(c);
    } else {
      return;
    }
  }
}

// If the limit is reached first, the scanner is left in the middle of the line, with no newline
// counted for it.
void TextScanner::skipRestOfLine(std::size_t limit) {
  for (std::size_t skipped = 0; skipped < limit; ++skipped) {
    const int c = in_.get();
    if (c == kEnd) return;
    countByte(c);
    if (c == '\n') return;
  }
}

bool TextScanner::readToken(std::string& token, const Record& record, const char* expected) {
  skipBlanks();
  token.clear();
  for (int c = in_.peek(); c != kEnd && !isBlank(c); c = in_.peek()) {
    // Tested before the byte is added, so a token of exactly kMaxTokenChars passes and the next
    // byte causes the refusal.
    if (token.size() == kMaxTokenChars)
      in_.refuse(record, std::string("expected ") + expected + ", found '" +
                             printable(token.substr(0, kMaxQuotedToken)) + "...' (longer than " +
                             std::to_string(kMaxTokenChars) + " characters)");
    token.push_back(static_cast<char>(c));
    in_.advance();
  }
  // The token's bytes do not go through countByte(), so lineStart_ is cleared here; otherwise a
  // '#' later on the line would be taken for a comment line. The token is empty only at the end of
  // the file, because skipBlanks() stops at nothing else but a token's first byte.
  if (!token.empty()) lineStart_ = false;
  return !token.empty();
}

std::string TextScanner::describeNextToken() {
  skipBlanks();
  std::string token;
  // One character more than is quoted gets read, only to learn whether the text has to be cut. The
  // bytes are consumed, which suits a caller about to refuse the file.
  for (int c = in_.peek(); c != kEnd && !isBlank(c) && token.size() <= kMaxQuotedToken;
       c = in_.peek()) {
    token.push_back(static_cast<char>(c));
    in_.advance();
  }
  if (token.empty()) return "the end of the file";
  if (token.size() > kMaxQuotedToken) token = token.substr(0, kMaxQuotedToken) + "...";
  return "'" + printable(token) + "'";
}

// The text named is what follows the part already consumed: for "-abc", scanInt() has taken the
// sign and the message shows 'abc'.
void TextScanner::refuseNumber(const Record& record, const char* expected, bool outOfRange) {
  in_.refuse(record, std::string("expected ") + expected + ", found " +
                         (outOfRange ? std::string("a number out of range") : describeNextToken()));
}

// `consumed` runs on across calls, so the limit holds for the integer, fraction and exponent
// digits together. `foundDigit` is only ever set, never cleared.
void TextScanner::consumeDigits(std::string& text, std::size_t& consumed, const Record& record,
                                const char* expected, bool& foundDigit) {
  for (int c = in_.peek(); isDigit(c); c = in_.peek()) {
    if (++consumed > kMaxNumberChars)
      in_.refuse(record, std::string("expected ") + expected + ", found a number longer than " +
                             std::to_string(kMaxNumberChars) + " characters");
    text.push_back(static_cast<char>(c));
    foundDigit = true;
    in_.advance();
  }
}

// As a stream extracts an int: a sign, then every digit that follows; out of range gives the
// largest value of the type's sign and fails, no digit fails with 0.
int TextScanner::scanInt(const Record& record, const char* expected) {
  skipBlanks();
  lineStart_ = false;
  int c = in_.peek();
  const bool negative = c == '-';
  if (c == '-' || c == '+') in_.advance();
  std::size_t consumed = 0;
  bool foundDigit = false;
  long long value = 0;
  bool outOfRange = false;
  for (c = in_.peek(); isDigit(c); c = in_.peek()) {
    if (++consumed > kMaxNumberChars)
      in_.refuse(record, std::string("expected ") + expected + ", found a number longer than " +
                             std::to_string(kMaxNumberChars) + " characters");
    foundDigit = true;
    if (!outOfRange) {
      value = value * 10 + (c - '0');
      // INT_MAX + 1 is let through so that "-2147483648" can be read; the test after the loop
      // refuses the same digits without the minus. Once the flag is set, value stops growing, so
      // it cannot overflow, while the remaining digits are still consumed.
      outOfRange = value > static_cast<long long>(INT_MAX) + 1;
    }
    in_.advance();
  }
  if (!foundDigit) refuseNumber(record, expected, false);
  if (negative) value = -value;
  if (outOfRange || value > INT_MAX || value < INT_MIN) refuseNumber(record, expected, true);
  return static_cast<int>(value);
}

// As a stream extracts a double: a sign, leading zeros (kept as one), digits with at most one
// decimal point, then an exponent mark after some digit with its sign and digits; the text is
// then converted whole, and fails unless all of it is a number.
double TextScanner::scanDouble(const Record& record, const char* expected) {
  skipBlanks();
  lineStart_ = false;
  // The member string is reused for every number, so its memory need not be allocated afresh each
  // time.
  std::string& text = number_;
  text.clear();
  std::size_t consumed = 0;
  int c = in_.peek();
  if (c == '-' || c == '+') {
    text.push_back(static_cast<char>(c));
    in_.advance();
    ++consumed;
  }
  bool mantissa = false;
  for (c = in_.peek(); c == '0'; c = in_.peek()) {
    // "000.5" is collected as "0.5". The dropped zeros still count towards the length limit, so an
    // endless run of them is refused as well.
    if (!mantissa) text.push_back('0');
    mantissa = true;
    in_.advance();
    if (++consumed > kMaxNumberChars) break;
  }
  bool decimalPoint = false;
  // Runs at most twice: once for the digits before the decimal point, once for those after it. A
  // second point ends the number, so "1.5.2" gives 1.5 and leaves ".2" unread.
  for (;;) {
    consumeDigits(text, consumed, record, expected, mantissa);
    c = in_.peek();
    if (c == '.' && !decimalPoint) {
      text.push_back('.');
      decimalPoint = true;
      in_.advance();
      ++consumed;
      continue;
    }
    if ((c == 'e' || c == 'E') && mantissa) {
      text.push_back('e');
      in_.advance();
      c = in_.peek();
      if (c == '+' || c == '-') {
        text.push_back(static_cast<char>(c));
        in_.advance();
      }
      // This flag is not looked at afterwards. An exponent without digits, as in "1e+", is left
      // for parseDouble() to reject, because from_chars stops before the 'e'.
      bool exponentDigit = false;
      consumeDigits(text, consumed, record, expected, exponentDigit);
    }
    break;
  }
  if (consumed > kMaxNumberChars)
    in_.refuse(record, std::string("expected ") + expected + ", found a number longer than " +
                           std::to_string(kMaxNumberChars) + " characters");
  double value = 0.0;
  bool outOfRange = false;
  if (!parseDouble(text, value, outOfRange) || outOfRange)
    refuseNumber(record, expected, outOfRange);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Whole-token conversions
// ---------------------------------------------------------------------------------------------

namespace {

// Where from_chars is to start on `token`: past a plus sign, which it does not take; null when
// a sign follows that sign.
const char* afterPlusSign(const std::string& token) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  if (begin == end || *begin != '+') return begin;
  ++begin;
  // Without this test "+-5" would be read as -5. A lone "+" yields the end pointer, an empty range
  // in which the conversions find no number.
  return begin != end && (*begin == '-' || *begin == '+') ? nullptr : begin;
}

}  // namespace

bool parseDouble(const std::string& token, double& value, bool& outOfRange) {
  outOfRange = false;
  const char* begin = afterPlusSign(token);
  const char* end = token.data() + token.size();
  if (begin == nullptr) return false;
  const std::from_chars_result result = std::from_chars(begin, end, value);
  // The whole token must be used up, so "1.5x" is no number. from_chars also accepts "inf" and
  // "nan", so a caller that needs a finite value has to check for it, as checkFinite() does.
  if (result.ec == std::errc() && result.ptr == end) return true;
  if (result.ec != std::errc::result_out_of_range || result.ptr != end) return false;
  // The number lies beyond the doubles: an overflow is out of range; an underflow is the
  // nearest double, as the C library gives it.
  errno = 0;
  // from_chars leaves value untouched when out of range, so it is set here: "1e400" becomes
  // infinite and sets outOfRange, while "1e-400" becomes 0 and counts as an ordinary number.
  value = std::strtod(token.c_str(), nullptr);
  outOfRange = std::isinf(value);
  return true;
}

bool parseInteger(const std::string& token, long long& value, bool& outOfRange) {
  outOfRange = false;
  const char* begin = afterPlusSign(token);
  const char* end = token.data() + token.size();
  if (begin == nullptr) return false;
  const std::from_chars_result result = std::from_chars(begin, end, value);
  // An empty token or a lone "+" leaves from_chars at the end as well, so the empty range is
  // tested separately.
  if (result.ptr != end || begin == end) return false;
  // The result is still true for a number that is too large, but value is not set then; callers
  // must look at outOfRange before using it.
  outOfRange = result.ec == std::errc::result_out_of_range;
  return result.ec == std::errc() || outOfRange;
}

// ---------------------------------------------------------------------------------------------
// MeshChecks
// ---------------------------------------------------------------------------------------------

void MeshChecks::refuse(const std::string& record, const std::string& problem) const {
  throw MeshFileError(source_, record, problem);
}

void MeshChecks::checkFinite(const Point3D& p, const Record& record) const {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
    refuse(record, "a coordinate is not finite");
}

void MeshChecks::checkId(long long id, std::size_t vertexCount, const Record& record) const {
  // The sign is tested first, so the cast to unsigned never sees a negative id.
  if (id < 0 || static_cast<unsigned long long>(id) >= vertexCount)
    refuse(record, "vertex id " + std::to_string(id) + " is outside 0.." +
                       std::to_string(static_cast<long long>(vertexCount) - 1));
}

namespace {

// Why the side p-q cannot be measured exactly enough, or nullptr. Its squared length, summed
// as computePointDistance sums it, must be finite; and unless the ends coincide it must be a
// normal number: below about 1.5e-154 a side's square is subnormal (or 0) and has lost
// precision before its square root is taken.
const char* sideProblem(const Point3D& p, const Point3D& q) {
  const double dx = p.x - q.x;
  const double dy = p.y - q.y;
  const double dz = p.z - q.z;
  const double squared = (dx * dx + dy * dy) + dz * dz;
  // Finite coordinates can still fail here: a difference of 1e200 squares to infinity.
  if (!std::isfinite(squared)) return "is not a finite number (coordinates too large)";
  // The differences are compared with 0, not the square, because the square of a tiny side can
  // itself round to 0. A side of 1e-160 is refused, while coincident ends pass.
  if (squared < DBL_MIN && (dx != 0 || dy != 0 || dz != 0))
    return "squares to a subnormal number (the side is shorter than about 1.5e-154), too small "
           "to measure exactly; rescale the mesh (multiply every coordinate by a power of 10)";
  return nullptr;
}

}  // namespace

void MeshChecks::checkSides(const std::vector<Point3D>& points, const Triangle& t,
                            const Record& record) const {
  // The ids index the points directly, so they must have passed checkId() or come from a lookup
  // that guarantees their range.
  const int ends[3][2] = {{t[0], t[1]}, {t[1], t[2]}, {t[0], t[2]}};
  for (const auto& side : ends) {
    const char* problem = sideProblem(points[side[0]], points[side[1]]);
    if (problem != nullptr)
      refuse(record, "the length of edge " + std::to_string(side[0]) + "-" +
                         std::to_string(side[1]) + " " + problem);
  }
}

// ---------------------------------------------------------------------------------------------
// Welding
// ---------------------------------------------------------------------------------------------

int PositionIds::idOf(const Point3D& p) {
  const PositionKey key = PositionKey::of(p);
  const auto found = ids_.find(key);
  if (found != ids_.end()) return found->second;
  // Only a new position can hit the limit; one already known is still found when the points are
  // full.
  if (points_.size() == static_cast<std::size_t>(INT_MAX)) return kFull;
  // The id is the index the point is about to get, so nothing else may add to or remove from
  // points_ while this object is in use.
  const int id = static_cast<int>(points_.size());
  ids_.emplace(key, id);
  points_.push_back(p);
  return id;
}

void weldVertices(Mesh& mesh, std::vector<int>* fileToMesh) {
  // Both marks are negative, so neither can be mistaken for a new id. Every kKept is replaced
  // below, which leaves -1 as the only negative value handed out.
  constexpr int kDropped = -1, kKept = -2;
  const std::size_t fileVertices = mesh.points.size();
  std::vector<int> newId(fileVertices, mesh.triangles.empty() ? kKept : kDropped);
  for (const Triangle& t : mesh.triangles)
    for (int id : t) newId[id] = kKept;
  std::vector<Point3D> welded;
  {
    PositionIds positions(welded);  // never full: there are no more positions than vertices
    positions.reserve(fileVertices);
    // For points A, B, A, C and the single triangle (2, 1, 3), vertex 0 is unused: newId becomes
    // -1, 0, 1, 2, the points B, A, C, and the triangle (1, 0, 2).
    for (std::size_t v = 0; v < fileVertices; ++v)
      if (newId[v] == kKept) newId[v] = positions.idOf(mesh.points[v]);
  }
  for (Triangle& t : mesh.triangles)
    for (int& id : t) id = newId[id];
  mesh.points.swap(welded);
  if (fileToMesh != nullptr) fileToMesh->swap(newId);
}

void appendFan(const std::vector<int>& ids, Mesh& mesh, const MeshChecks& checks,
               const Record& record) {
  // Ids 5, 6, 7, 8 give (5, 6, 7) and (5, 7, 8); n ids give n - 2 triangles.
  for (std::size_t k = 1; k + 1 < ids.size(); ++k) {
    const Triangle t{ids[0], ids[k], ids[k + 1]};
    // The diagonals of the fan are checked along with the polygon's own sides, so a refusal may
    // name an edge that the file does not list as a side.
    checks.checkSides(mesh.points, t, record);
    mesh.triangles.push_back(t);
  }
}

}  // namespace mesh_input

}  // namespace varnholt
