// PLY 1.0: a header of elements and their properties, then the elements' records in ascii or
// in binary of either byte order. The vertex element's x, y, z (any scalar type) are the
// points; the face element's vertex_indices (or vertex_index) lists are the polygons, each
// split into its fan. Every other element and property is read past.
#include "varnholt/mesh/mesh_formats.h"

#include <climits>
#include <cstring>
#include <limits>

namespace varnholt {

namespace mesh_input {

namespace {

// The line's end counts too, as nextLine() counts a byte before it looks at it: 4095 characters
// and a newline pass, 4096 and a newline are refused.
constexpr std::size_t kMaxHeaderLine = 4096;
// Bounds the sum over all header lines, comments and blank lines included, so that a file with no
// end_header cannot feed an unbounded list of elements and properties.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
constexpr long long kMinFaceVertices = 3;

enum class Encoding { Ascii, LittleEndian, BigEndian };

enum class Scalar { Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32, Float64 };

struct ScalarName {
  const char* name;
  Scalar type;
};
// Both spellings, as exporters write them.
const ScalarName kScalarNames[] = {
    {"char", Scalar::Int8},     {"int8", Scalar::Int8},       {"uchar", Scalar::Uint8},
    {"uint8", Scalar::Uint8},   {"short", Scalar::Int16},     {"int16", Scalar::Int16},
    {"ushort", Scalar::Uint16}, {"uint16", Scalar::Uint16},   {"int", Scalar::Int32},
    {"int32", Scalar::Int32},   {"uint", Scalar::Uint32},     {"uint32", Scalar::Uint32},
    {"float", Scalar::Float32}, {"float32", Scalar::Float32}, {"double", Scalar::Float64},
    {"float64", Scalar::Float64}};

// The width of a value in a binary file, also the step by which skipped values are passed over. A
// wrong width here would shift every later value of the file.
std::size_t sizeOf(Scalar type) {
  switch (type) {
    case Scalar::Int8: case Scalar::Uint8: return 1;
    case Scalar::Int16: case Scalar::Uint16: return 2;
    case Scalar::Int32: case Scalar::Uint32: case Scalar::Float32: return 4;
    case Scalar::Float64: return 8;
  }
  return 0;
}

bool isInteger(Scalar type) { return type != Scalar::Float32 && type != Scalar::Float64; }

// The unsigned types fall to the default, 0. Meant for integer types: integer() asks it only once
// it has set the floating ones aside.
long long smallestOf(Scalar type) {
  switch (type) {
    case Scalar::Int8: return SCHAR_MIN;
    case Scalar::Int16: return SHRT_MIN;
    case Scalar::Int32: return INT_MIN;
    default: return 0;
  }
}

// Uint32 takes the default. The result is a long long because 4294967295 does not fit an int.
long long largestOf(Scalar type) {
  switch (type) {
    case Scalar::Int8: return SCHAR_MAX;
    case Scalar::Uint8: return UCHAR_MAX;
    case Scalar::Int16: return SHRT_MAX;
    case Scalar::Uint16: return USHRT_MAX;
    case Scalar::Int32: return INT_MAX;
    default: return UINT_MAX;
  }
}

// One column of an element's records. For a list, the file holds a count of `countType` and then
// that many items of `type`; for a scalar, one value of `type`.
struct Property {
  std::string name;
  bool isList = false;
  Scalar countType = Scalar::Uint8;  // lists only
  Scalar type = Scalar::Float32;     // the value's, or the list items'
};

// `properties` keeps the order of the header lines, which is the order of the values in each
// record; the readers walk it front to back and rely on that.
struct Element {
  std::string name;
  long long count = 0;
  std::vector<Property> properties;
};

struct Header {
  Encoding encoding = Encoding::Ascii;
  std::vector<Element> elements;
};

// ---------------------------------------------------------------------------------------------
// The header
// ---------------------------------------------------------------------------------------------

class HeaderReader {
 public:
  // The first line's end is the header's: a CR alone (old Mac exporters) ends every line; a CR
  // LF or an LF leaves a CR no more than a blank.
  explicit HeaderReader(ByteSource& in)
      : in_(in), crEndsLines_(in.ensure(5) >= 4 && in.window()[3] == '\r' &&
                              (in.ensure(5) == 4 || in.window()[4] != '\n')) {}

  // Reads line by line until end_header, whose line end is the last byte consumed, so the source
  // then stands at the first byte of the first record. A property line belongs to the element line
  // last seen before it.
  Header read() {
    nextLine();  // "ply", checked by the format detection
    Header header;
    bool haveFormat = false;
    for (;;) {
      const std::vector<std::string> words = nextLine();
      if (words.empty()) continue;
      const std::string& keyword = words[0];
      if (keyword == "end_header") break;
      // These lines have still passed through nextLine(), so they count towards both length limits
      // and the line number.
      if (keyword == "comment" || keyword == "obj_info") continue;
      if (keyword == "format") {
        header.encoding = readFormat(words);
        haveFormat = true;
      } else if (keyword == "element") {
        header.elements.push_back(readElement(words));
      } else if (keyword == "property") {
        // back() on an empty vector is undefined, so a property needs an element line before it.
        if (header.elements.empty()) refuse("a property before any element");
        header.elements.back().properties.push_back(readProperty(words));
      } else {
        refuse("unknown header line '" + printable(keyword) + "'");
      }
    }
    // Without this check the default encoding, Ascii, would be applied to a file that never named
    // one.
    if (!haveFormat) in_.refuse("header", "no format line");
    return header;
  }

 private:
  [[noreturn]] void refuse(const std::string& problem) const {
    in_.refuse("header line " + std::to_string(line_), problem);
  }

  // The words of the next header line; trailing blanks and CR LF ends are no part of them.
  std::vector<std::string> nextLine() {
    // Counted before the line is read, so a refusal in the middle of a line names that line; the
    // "ply" line is 1.
    ++line_;
    std::vector<std::string> words;
    std::string word;
    std::size_t length = 0;
    for (int c = in_.get();; c = in_.get()) {
      // A line is returned only at its end, so a file that stops right after the word end_header,
      // with no newline, is refused here too.
      if (c == kEnd) refuse("the file ends inside the header");
      if (++length > kMaxHeaderLine) refuse("a header line longer than " + std::to_string(kMaxHeaderLine) + " characters");
      if (++headerBytes_ > kMaxHeaderBytes)
        refuse("a header longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
      // Just one byte ends a line. With CR endings, a first data byte that happens to equal a
      // newline is therefore left for the records, where swallowing it would shift them all by
      // one.
      const bool lineEnd = c == '\n' || (crEndsLines_ && c == '\r');
      if (lineEnd || isBlank(c)) {
        // Runs of blanks give no empty words, so the word counts tested by the read functions
        // below do not depend on spacing.
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (lineEnd) return words;
      } else {
        word.push_back(static_cast<char>(c));
      }
    }
  }

  Encoding readFormat(const std::vector<std::string>& words) const {
    if (words.size() != 3 || words[2] != "1.0")
      refuse("expected 'format <encoding> 1.0'");
    if (words[1] == "ascii") return Encoding::Ascii;
    if (words[1] == "binary_little_endian") return Encoding::LittleEndian;
    if (words[1] == "binary_big_endian") return Encoding::BigEndian;
    refuse("unknown format '" + printable(words[1]) + "'");
  }

  Element readElement(const std::vector<std::string>& words) const {
    long long count = 0;
    bool outOfRange = false;
    // The tests run left to right: words[2] exists only once the size is known to be 3, and
    // `count` is meaningful only after parseInteger has succeeded.
    if (words.size() != 3 || !parseInteger(words[2], count, outOfRange) || outOfRange || count < 0)
      refuse("expected 'element <name> <count>' with a count of 0 or more");
    return Element{words[1], count, {}};
  }

  // An exact, case-sensitive match against either spelling: "uchar" and "uint8" both give Uint8,
  // "UChar" is refused.
  Scalar scalar(const std::string& name) const {
    for (const ScalarName& known : kScalarNames)
      if (name == known.name) return known.type;
    refuse("unknown property type '" + printable(name) + "'");
  }

  // The number of words decides the form. "property list uchar int vertex_indices" has five and
  // gives countType Uint8 and type Int32; "property float x" has three. A list line cut to three
  // words fails in scalar(), as "list" is no type name.
  Property readProperty(const std::vector<std::string>& words) const {
    Property property;
    if (words.size() == 5 && words[1] == "list") {
      property.isList = true;
      property.countType = scalar(words[2]);
      property.type = scalar(words[3]);
      property.name = words[4];
      // The count says how many items follow, so skip() and readFaces() can take it as a whole
      // number.
      if (!isInteger(property.countType)) refuse("a list count of a type that is not an integer");
    } else if (words.size() == 3) {
      property.type = scalar(words[1]);
      property.name = words[2];
    } else {
      refuse("expected 'property <type> <name>' or 'property list <type> <type> <name>'");
    }
    return property;
  }

  ByteSource& in_;
  const bool crEndsLines_;
  long long line_ = 0;
  std::size_t headerBytes_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

// The values of the records, in the file's encoding. A value is had as a double (a float in a
// binary file converted exactly) or as an integer.
class ValueReader {
 public:
  ValueReader(ByteSource& in, Encoding encoding)
      : in_(in), encoding_(encoding), text_(in, false) {}

  // To be called before the first value of each record: refuse() dereferences `element_`, which is
  // null until then. Only the address is kept, so the element must outlive its use here; in
  // readPly the header does.
  void startRecord(const Element& element, long long index) {
    element_ = &element;
    index_ = index;
    recordStart_ = in_.offset();
  }

  // For binary data the eight bytes are room for the widest type, Float64. Integer types come out
  // exact as well, since none is wider than 32 bits.
  double real(Scalar type, const char* what) {
    if (encoding_ == Encoding::Ascii) return asciiValue(type, what);
    unsigned char bytes[8];
    readBytes(bytes, sizeOf(type));
    return binaryValue(bytes, type);
  }

  long long integer(Scalar type, const char* what) {
    if (!isInteger(type)) {
      const double value = real(type, what);
      if (!(value >= static_cast<double>(LLONG_MIN) && value <= static_cast<double>(LLONG_MAX)) ||
          value != static_cast<double>(static_cast<long long>(value)))
        refuse(std::string(what) + " " + printable(std::to_string(value)) + " is not an integer");
      return static_cast<long long>(value);
    }
    if (encoding_ == Encoding::Ascii) {
      std::string token;
      if (!text_.readToken(token, Record{"", -1}, what)) refuse(std::string("expected ") + what + ", found the end of the file");
      long long value = 0;
      bool outOfRange = false;
      if (!parseInteger(token, value, outOfRange))
        refuse(std::string("expected ") + what + ", found '" + printable(cut(token)) + "'");
      // Text can spell a number that the declared type cannot hold, such as 300 for a uchar, whose
      // largest is 255. The binary path needs no such test, as its bytes cannot exceed the type.
      if (outOfRange || value < smallestOf(type) || value > largestOf(type))
        refuse(std::string("expected ") + what + ", found " + token + ", out of its type's range");
      return value;
    }
    unsigned char bytes[8];
    readBytes(bytes, sizeOf(type));
    // The detour through a double loses nothing: integer types have at most 32 bits and a double
    // represents integers exactly up to 2^53.
    return static_cast<long long>(binaryValue(bytes, type));
  }

  // A list is passed over by reading its own count first, since its length can differ from record
  // to record. A uchar count of 3 before int items means 12 more bytes in a binary file, or three
  // more tokens in ascii.
  void skip(const Property& property) {
    if (!property.isList) return skipValue(property.type);
    const long long count = integer(property.countType, "a list count");
    // A signed count type can hold a negative value, which the conversion to an unsigned size
    // below would turn into an enormous skip.
    if (count < 0) refuse("a list count of " + std::to_string(count));
    if (encoding_ != Encoding::Ascii) {
      // The product cannot overflow: a count is at most 4294967295 and an item at most 8 bytes.
      if (!in_.skip(static_cast<std::uint64_t>(count) * sizeOf(property.type))) refuseEnd();
      return;
    }
    for (long long i = 0; i < count; ++i) skipValue(property.type);
  }

  [[noreturn]] void refuse(const std::string& problem) const {
    // The element's name is the file's own text: shown cut and without control bytes.
    std::string record = printable(cut(element_->name)) + " " + std::to_string(index_);
    if (encoding_ != Encoding::Ascii) record += " at byte " + std::to_string(recordStart_);
    in_.refuse(record, problem);
  }

 private:
  // Keeps a message short when the file holds an endless token; the dots show that something was
  // left out.
  static std::string cut(const std::string& token) {
    return token.size() > kMaxQuotedToken ? token.substr(0, kMaxQuotedToken) + "..." : token;
  }

  [[noreturn]] void refuseEnd() const { refuse("the file ends inside the element"); }

  // Leaves the bytes in little-endian order whatever the file's order, as binaryValue() expects.
  // Big-endian 00 00 01 02 becomes 02 01 00 00; a single byte is left as it is.
  void readBytes(unsigned char* bytes, std::size_t size) {
    if (!in_.read(bytes, size)) refuseEnd();
    if (encoding_ == Encoding::BigEndian)
      for (std::size_t i = 0; i < size / 2; ++i) std::swap(bytes[i], bytes[size - 1 - i]);
  }

  // The value of little-endian `bytes` of `type`.
  static double binaryValue(const unsigned char* bytes, Scalar type) {
    std::uint64_t bits = 0;
    // Built by shifts from the most significant byte down, so the result does not depend on the
    // byte order of the machine. The two bytes 02 01 give 0x01, then 0x0102, which is 258.
    for (std::size_t i = sizeOf(type); i-- > 0;) bits = bits << 8 | bytes[i];
    switch (type) {
      // Narrowing to the signed type of the same width brings the sign back: the byte 0xff is 255
      // in `bits` and -1 after the cast.
      case Scalar::Int8: return static_cast<std::int8_t>(bits);
      case Scalar::Uint8: return static_cast<std::uint8_t>(bits);
      case Scalar::Int16: return static_cast<std::int16_t>(bits);
      case Scalar::Uint16: return static_cast<std::uint16_t>(bits);
      case Scalar::Int32: return static_cast<std::int32_t>(bits);
      case Scalar::Uint32: return static_cast<std::uint32_t>(bits);
      case Scalar::Float32: {
        // Narrowed first, because copying four bytes straight out of the 64-bit word would take
        // the wrong half on a big-endian machine.
        const std::uint32_t narrow = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &narrow, sizeof value);
        return value;
      }
      case Scalar::Float64: {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
    }
    return 0;
  }

  double asciiValue(Scalar type, const char* what) {
    // An integer type goes through integer(), so its range check holds for a coordinate as well.
    // integer() reads such types itself and does not come back here.
    if (isInteger(type)) return static_cast<double>(integer(type, what));
    std::string token;
    if (!text_.readToken(token, Record{"", -1}, what))
      refuse(std::string("expected ") + what + ", found the end of the file");
    double value = 0;
    bool outOfRange = false;
    if (!parseDouble(token, value, outOfRange))
      refuse(std::string("expected ") + what + ", found '" + printable(cut(token)) + "'");
    if (outOfRange) refuse(std::string("expected ") + what + ", found a number out of range");
    return value;
  }

  // In ascii the token is taken but not parsed, so the text of an unused property may be anything;
  // only a missing one is refused.
  void skipValue(Scalar type) {
    if (encoding_ != Encoding::Ascii) {
      if (!in_.skip(sizeOf(type))) refuseEnd();
      return;
    }
    std::string token;
    if (!text_.readToken(token, Record{"", -1}, "a value"))
      refuse("expected a value, found the end of the file");
  }

  ByteSource& in_;
  Encoding encoding_;
  // Reads from the same source as `in_`, and takes tokens only when the encoding is Ascii.
  TextScanner text_;
  const Element* element_ = nullptr;
  long long index_ = 0;
  std::uint64_t recordStart_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The elements
// ---------------------------------------------------------------------------------------------

constexpr int kNoProperty = -1;

// The first of several properties with the same name wins; readVertices and readFaces then skip
// the later ones like any other property.
int findProperty(const Element& element, const char* name) {
  for (std::size_t p = 0; p < element.properties.size(); ++p)
    if (element.properties[p].name == name) return static_cast<int>(p);
  return kNoProperty;
}

// of[0], of[1] and of[2] are the indices of x, y and z in the element's property list, in whatever
// order the file declares them.
struct Axes {
  int of[3];
};

// The positions of x, y and z among the vertex element's properties.
Axes vertexAxes(const Element& element, const ByteSource& in) {
  Axes axes;
  const char* const names[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    axes.of[k] = findProperty(element, names[k]);
    // The comparison with kNoProperty stands first, as it keeps -1 from being used as an index. A
    // list is refused because it need not hold exactly one value.
    if (axes.of[k] == kNoProperty || element.properties[axes.of[k]].isList)
      in.refuse("header", std::string("the vertex element has no scalar property ") + names[k]);
  }
  return axes;
}

// The position of the face element's list of vertex ids.
int faceIdList(const Element& element, const ByteSource& in) {
  int list = findProperty(element, "vertex_indices");
  // Tried only when the first name is absent: a vertex_indices that is present but no integer list
  // is refused, even beside a usable vertex_index.
  if (list == kNoProperty) list = findProperty(element, "vertex_index");
  if (list == kNoProperty || !element.properties[list].isList ||
      !isInteger(element.properties[list].type))
    in.refuse("header", "the face element has no integer list vertex_indices");
  return list;
}

// Every property of a record is read or skipped in its declared order, since a binary record has
// no separators and the next value starts where the last one ended.
void readVertices(const Element& element, ValueReader& values, Mesh& mesh,
                  const MeshChecks& checks, ByteSource& in) {
  const Axes axes = vertexAxes(element, in);
  const int* axis = axes.of;
  // The count is the file's own claim, so at most 1048576 points are reserved ahead; beyond that
  // the vector grows as records really arrive.
  mesh.points.reserve(static_cast<std::size_t>(std::min<long long>(element.count, 1 << 20)));
  for (long long v = 0; v < element.count; ++v) {
    values.startRecord(element, v);
    double coordinates[3] = {0, 0, 0};
    for (std::size_t p = 0; p < element.properties.size(); ++p) {
      // Turns a property's index into its coordinate, or -1 for one to skip. With the properties
      // nx, x, y, z the axes are 1, 2, 3: index 0 gives -1, index 1 gives 0 and index 3 gives 2.
      const int k = p == static_cast<std::size_t>(axis[0]) ? 0
                    : p == static_cast<std::size_t>(axis[1]) ? 1
                    : p == static_cast<std::size_t>(axis[2]) ? 2 : -1;
      if (k < 0)
        values.skip(element.properties[p]);
      else
        coordinates[k] = values.real(element.properties[p].type, "a finite coordinate");
    }
    const Point3D point{coordinates[0], coordinates[1], coordinates[2]};
    // The bits of a binary float can spell a NaN or an infinity, which real() passes on unchanged,
    // so the point is checked before it is stored.
    checks.checkFinite(point, vertexRecord(v));
    mesh.points.push_back(point);
  }
}

// The points must be in the mesh already, as each id is checked against their number when it is
// read; checkCounts() refuses a header that puts the faces first.
void readFaces(const Element& element, ValueReader& values, Mesh& mesh, const MeshChecks& checks,
               ByteSource& in) {
  const int list = faceIdList(element, in);
  const Property& idList = element.properties[list];
  std::vector<int> ids;
  for (long long f = 0; f < element.count; ++f) {
    values.startRecord(element, f);
    for (std::size_t p = 0; p < element.properties.size(); ++p) {
      if (p != static_cast<std::size_t>(list)) {
        values.skip(element.properties[p]);
        continue;
      }
      const long long count = values.integer(idList.countType, "the face's vertex count");
      // A fan needs three corners. This also stops negative counts from signed count types.
      if (count < kMinFaceVertices)
        values.refuse("the vertex count " + std::to_string(count) + " is below 3");
      ids.clear();
      // The ids are appended as they come and nothing is reserved for `count`, which may claim up
      // to 4294967295: a short file then ends in a refusal before much memory is taken.
      for (long long k = 0; k < count; ++k) {
        const long long id = values.integer(idList.type, "a vertex id");
        // The sign is tested before the conversion to unsigned. With 8 points the ids 0 to 7 pass,
        // and 8 or -1 is refused.
        if (id < 0 || static_cast<unsigned long long>(id) >= mesh.points.size())
          values.refuse("vertex id " + std::to_string(id) + " is outside 0.." +
                        std::to_string(static_cast<long long>(mesh.points.size()) - 1));
        ids.push_back(static_cast<int>(id));
      }
    }
    appendFan(ids, mesh, checks, faceRecord(f));
  }
}

// Records of an element without properties take no bytes, whatever their count: walking them
// one by one would spin for as long as the count says (up to 2^63 - 1 of them).
void skipElement(const Element& element, ValueReader& values) {
  if (element.properties.empty()) return;
  // Unused elements still have to be walked, as lists make the record length vary and the next
  // element begins only where the last record ends.
  for (long long r = 0; r < element.count; ++r) {
    values.startRecord(element, r);
    for (const Property& property : element.properties) values.skip(property);
  }
}

// Judges the whole header before any record is read, so a file that cannot be used is refused
// without a pass over its data. It also fills `counts`, which readMesh names when memory runs out.
// A header without a face element is not refused here.
void checkCounts(const Header& header, ByteSource& in, AnnouncedCounts& counts) {
  bool haveVertices = false;
  for (const Element& element : header.elements) {
    if (element.name == "vertex") {
      haveVertices = true;
      counts.vertices = element.count;
      // Called for its refusals alone; readVertices asks for the positions again. The same goes
      // for faceIdList below.
      vertexAxes(element, in);
    } else if (element.name == "face") {
      if (!haveVertices) in.refuse("header", "the face element comes before the vertex element");
      counts.faces = element.count;
      faceIdList(element, in);
    }
  }
  if (!haveVertices) in.refuse("header", "there is no vertex element");
  if (counts.vertices == 0) in.refuse("header", "the mesh has no vertices");
  // Vertex ids are stored as int in the triangles, and the graph takes both counts as int.
  if (counts.vertices > INT_MAX || counts.faces > INT_MAX)
    in.refuse("header", "more than " + std::to_string(INT_MAX) + " vertices or faces");
}

}  // namespace

// The header is read and checked first, then the elements are taken strictly in header order,
// because their records follow one another in the file with nothing to mark where one element
// ends.
void readPly(ByteSource& in, Mesh& mesh, AnnouncedCounts& counts) {
  const Header header = HeaderReader(in).read();
  checkCounts(header, in, counts);
  ValueReader values(in, header.encoding);
  const MeshChecks checks(in.fileName());
  for (const Element& element : header.elements) {
    if (element.name == "vertex")
      readVertices(element, values, mesh, checks, in);
    else if (element.name == "face")
      readFaces(element, values, mesh, checks, in);
    else
      skipElement(element, values);
  }
  // The limit on faces does not bound the triangles, as a face of k vertices gives k - 2 of them:
  // a single face of 10 vertices makes 8. The total is therefore tested once all fans are in.
  if (mesh.triangles.size() > static_cast<std::size_t>(INT_MAX))
    in.refuse("", "more than " + std::to_string(INT_MAX) + " triangles");
}

}  // namespace mesh_input

}  // namespace varnholt
