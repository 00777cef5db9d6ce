// STL, ASCII and binary. STL has no shared vertices: corners whose three coordinates are
// exactly equal are welded into one vertex, numbered in the order of first appearance, so
// that the facets share their sides as the surface does.
#include "varnholt/mesh/mesh_formats.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <limits>

namespace varnholt {

namespace mesh_input {

namespace {

constexpr std::size_t kStlHeaderBytes = 80;
constexpr std::size_t kFacetFloats = 12;  // the normal, then three corners
constexpr std::size_t kAttributeBytes = 2;

// The vertex of each corner: the position's, welded.
class Welder {
 public:
  // The welder writes through to `mesh.points`: nothing else here adds a point, so the mesh must
  // outlive it and its points must be left alone until the last facet is in.
  explicit Welder(Mesh& mesh) : positions_(mesh.points) {}

  int idOf(const Point3D& p, const ByteSource& in, const Record& record) {
    const int id = positions_.idOf(p);
    if (id == PositionIds::kFull)
      in.refuse(record, "more than " + std::to_string(INT_MAX) + " vertices");
    return id;
  }

 private:
  PositionIds positions_;
};

// Both readers end here. All three corners are checked before the first is welded, so a facet with
// a non-finite corner adds no point. Welding comes before the side check, which looks the new ids
// up in `mesh.points`.
void addFacet(const Point3D (&corners)[3], long long f, Welder& welder, Mesh& mesh,
              const MeshChecks& checks, const ByteSource& in) {
  const Record record{"facet", f};
  for (const Point3D& corner : corners) checks.checkFinite(corner, record);
  Triangle t;
  for (int k = 0; k < 3; ++k) t[k] = welder.idOf(corners[k], in, record);
  checks.checkSides(mesh.points, t, record);
  mesh.triangles.push_back(t);
}

// ---------------------------------------------------------------------------------------------
// ASCII
// ---------------------------------------------------------------------------------------------

class AsciiFacets {
 public:
  AsciiFacets(TextScanner& text, Mesh& mesh)
      : text_(text), in_(text.source()), mesh_(mesh), welder_(mesh), checks_(in_.fileName()) {}

  // Solids one after the other, each of any number of facets.
  void read() {
    // The end of the file is accepted here and between facets. Inside a facet, `expect` and
    // `number` refuse it.
    while (word("'solid'")) {
      if (lower_ != "solid") refuse("expected 'solid', found " + quoted());
      // A name may hold any words, even "facet", so the rest of the line is passed over before
      // keywords are looked for again.
      text_.skipRestOfLine(std::numeric_limits<std::size_t>::max());  // the solid's name
      for (;;) {
        if (!word("'facet' or 'endsolid'")) return;  // a last solid without its end line
        if (lower_ == "endsolid") break;
        if (lower_ != "facet") refuse("expected 'facet' or 'endsolid', found " + quoted());
        readFacet();
      }
      text_.skipRestOfLine(std::numeric_limits<std::size_t>::max());
    }
  }

 private:
  // Facets count from 0 and run on across solids. Between facets this names the one due next:
  // after two good facets, a stray word is reported at facet 2.
  Record record() const { return {"facet", facet_}; }
  [[noreturn]] void refuse(const std::string& problem) const { in_.refuse(record(), problem); }

  // The next word, lowercase in lower_; false at the end of the file.
  bool word(const char* expected) {
    // `word_` keeps the file's spelling for messages and for parsing numbers, while `lower_` is
    // what keywords are compared with, so they match in any case.
    if (!text_.readToken(word_, record(), expected)) return false;
    lower_ = word_;
    // The cast to unsigned char is needed because `std::tolower` is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (char& c : lower_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
  }

  std::string quoted() const {
    return "'" + printable(word_.size() > kMaxQuotedToken ? word_.substr(0, kMaxQuotedToken) + "..."
                                                          : word_) + "'";
  }

  // `keyword` must be given in lowercase, since it is compared with `lower_`.
  void expect(const char* keyword) {
    if (!word(keyword)) refuse(std::string("expected '") + keyword + "', found the end of the file");
    if (lower_ != keyword) refuse(std::string("expected '") + keyword + "', found " + quoted());
  }

  double number() {
    if (!word("a finite coordinate"))
      refuse("expected a finite coordinate, found the end of the file");
    double value = 0;
    bool outOfRange = false;
    if (!parseDouble(word_, value, outOfRange)) refuse("expected a finite coordinate, found " + quoted());
    if (outOfRange) refuse("expected a finite coordinate, found a number out of range");
    return value;
  }

  void readFacet() {
    expect("normal");
    // The normal's numbers are parsed and dropped, but a word that is no number is still refused.
    for (int k = 0; k < 3; ++k) number();
    expect("outer");
    expect("loop");
    Point3D corners[3];
    for (Point3D& corner : corners) {
      expect("vertex");
      corner.x = number();
      corner.y = number();
      corner.z = number();
    }
    expect("endloop");
    expect("endfacet");
    addFacet(corners, facet_, welder_, mesh_, checks_, in_);
    // Advanced only after `addFacet`, so that a refusal raised there carries this facet's number.
    ++facet_;
  }

  TextScanner& text_;
  ByteSource& in_;
  Mesh& mesh_;
  Welder welder_;
  const MeshChecks checks_;
  long long facet_ = 0;
  std::string word_, lower_;
};

// ---------------------------------------------------------------------------------------------
// Binary
// ---------------------------------------------------------------------------------------------

float littleEndianFloat(const unsigned char* bytes) {
  const std::uint32_t bits = littleEndian32(bytes);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

void readAsciiStl(TextScanner& text, Mesh& mesh, AnnouncedCounts&) {
  AsciiFacets(text, mesh).read();
  // Solids without facets pass the reader without complaint, so emptiness is checked once all of
  // them are read.
  if (mesh.points.empty()) text.source().refuse("", "the mesh has no vertices (no facets)");
}

void readBinaryStl(ByteSource& in, Mesh& mesh, AnnouncedCounts& counts) {
  unsigned char head[kStlHeaderBytes + 4];
  in.read(head, sizeof head);  // the size is known to hold them
  const std::uint32_t facets = littleEndian32(head + kStlHeaderBytes);
  counts.faces = facets;
  if (facets == 0) in.refuse("header", "the mesh has no vertices (no facets)");
  if (facets > static_cast<std::uint32_t>(INT_MAX))
    in.refuse("header", "more than " + std::to_string(INT_MAX) + " facets");
  Welder welder(mesh);
  const MeshChecks checks(in.fileName());
  // The header's count is only a claim, so at most 1,048,576 triangles are reserved on its word;
  // beyond that the vector grows as facets really arrive.
  mesh.triangles.reserve(std::min<std::size_t>(facets, 1 << 20));
  // One record is 12 * 4 + 2 = 50 bytes. Reading the attribute bytes along with it leaves the
  // source at the next facet.
  unsigned char facet[kFacetFloats * 4 + kAttributeBytes];
  for (long long f = 0; f < facets; ++f) {
    if (!in.read(facet, sizeof facet)) in.refuse(Record{"facet", f}, "the file ends inside it");
    Point3D corners[3];
    for (int k = 0; k < 3; ++k) {
      // The corners start at bytes 12, 24 and 36, and the last one ends at 48, where the attribute
      // bytes begin.
      const unsigned char* corner = facet + 4 * (3 + 3 * k);  // past the normal
      // Widening float to double is exact, so corners are equal here just when their stored floats
      // are.
      corners[k] = Point3D{littleEndianFloat(corner), littleEndianFloat(corner + 4),
                           littleEndianFloat(corner + 8)};
    }
    addFacet(corners, f, welder, mesh, checks, in);
  }
  // Known only after welding: two facets sharing a side give 4 vertices, not 6.
  counts.vertices = static_cast<long long>(mesh.points.size());
}

}  // namespace mesh_input

}  // namespace varnholt
