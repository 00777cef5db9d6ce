// The mesh reader: the format from the file's content, the format's reader, and the graph of
// the mesh; in-memory arrays pass the same checks.
#include "varnholt/mesh/mesh_reader.h"

#include "varnholt/store/graph_pieces.h"
#include "varnholt/mesh/mesh_formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace varnholt {

using namespace mesh_input;

MeshFileError::MeshFileError(const std::string& source, const std::string& record,
                             const std::string& problem)
    : Error(source + ": " + (record.empty() ? problem : record + ": " + problem)),
      source_(source), record_(record), problem_(problem) {}

namespace {

enum class MeshFormat { Off, Ply, Obj, AsciiStl, BinaryStl };

const char kFormatsRead[] =
    "not a mesh file of a format that is read (OFF, PLY, OBJ, STL)";
constexpr std::size_t kStlHeaderBytes = 80;
constexpr std::size_t kStlCountEnd = kStlHeaderBytes + 4;
constexpr std::size_t kStlFacetBytes = 50;
constexpr std::size_t kFirstWordLength = 16;  // enough to tell every keyword below
// Bytes that are not text among the first facet of a binary STL's size show a binary file.
constexpr std::size_t kTextProbeBytes = kStlCountEnd + kStlFacetBytes;
const char kUtf8Mark[] = "\xef\xbb\xbf";
constexpr std::size_t kUtf8MarkLength = sizeof kUtf8Mark - 1;
const char* const kObjStatements[] = {"v", "vt", "vn", "vp", "f", "l", "p", "o", "g", "s",
                                      "usemtl", "mtllib", "cstype", "deg", "curv", "surf"};

bool startsWith(const unsigned char* bytes, std::size_t available, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  return available >= length && std::memcmp(bytes, prefix, length) == 0;
}

// The size a binary STL of the facet count at byte 80 has.
std::uint64_t binaryStlSize(ByteSource& in) {
  const std::uint64_t facets = littleEndian32(in.window() + kStlHeaderBytes);
  return kStlCountEnd + kStlFacetBytes * facets;
}

// A binary STL is known by its size: the header, the facet count, 50 bytes per facet; its
// header may begin with "solid" like an ASCII one.
bool isBinaryStl(ByteSource& in) {
  if (in.regularFileSize() < static_cast<long long>(kStlCountEnd) ||
      in.ensure(kStlCountEnd) < kStlCountEnd)
    return false;
  return static_cast<std::uint64_t>(in.regularFileSize()) == binaryStlSize(in);
}

bool isPly(ByteSource& in) {
  const std::size_t available = in.ensure(4);
  return startsWith(in.window(), available, "ply") &&
         (available == 3 || in.window()[3] == '\n' || in.window()[3] == '\r' ||
          in.window()[3] == ' ' || in.window()[3] == '\t');
}

// Control bytes other than white space, which no text format holds (but in an OBJ comment).
bool holdsNonText(ByteSource& in) {
  const std::size_t available = in.ensure(kTextProbeBytes);
  for (std::size_t i = 0; i < available; ++i) {
    const unsigned char c = in.window()[i];
    if ((c < 0x20 && !isBlank(c)) || c == 0x7f) return true;
  }
  return false;
}

// Why a file of a binary STL's size and more that holds bytes no text has is read as no OFF or
// ASCII STL, or "": it is a binary STL whose size does not match its count (a cut or padded
// copy), whatever its header's text; without a size (a pipe, a device) it is no file that is
// read. Looked at before any line is consumed.
std::string binaryProblem(ByteSource& in) {
  if (in.ensure(kStlCountEnd) < kStlCountEnd || !holdsNonText(in)) return "";
  const long long size = in.regularFileSize();
  if (size < 0) return kFormatsRead;
  const std::uint32_t facets = littleEndian32(in.window() + kStlHeaderBytes);
  return "the file holds bytes that are not text, so it can only be a binary STL, but its size "
         "does not match its facet count: the count at byte 80, " +
         std::to_string(facets) + (facets == 1 ? " facet" : " facets") + ", needs " +
         std::to_string(binaryStlSize(in)) + " bytes, the file has " + std::to_string(size);
}

// The first word of the line, lowercase, as far as kFirstWordLength.
std::string firstWord(ByteSource& in) {
  const std::size_t available = in.ensure(kFirstWordLength);
  std::string word;
  for (std::size_t i = 0; i < available && !isBlank(in.window()[i]); ++i)
    word.push_back(static_cast<char>(std::tolower(in.window()[i])));
  return word;
}

// ASCII STL and OBJ by their first word; any other text is OFF, whose header line may hold
// anything.
MeshFormat textFormat(TextScanner& text) {
  ByteSource& in = text.source();
  text.skipBlanks();  // blank lines, and comment lines as OFF and OBJ have them
  if (in.peek() == kEnd) in.refuse("", std::string("the file is empty; ") + kFormatsRead);
  const std::string word = firstWord(in);
  if (word == "solid") return MeshFormat::AsciiStl;
  for (const char* statement : kObjStatements)
    if (word == statement) return MeshFormat::Obj;
  return MeshFormat::Off;
}

MeshFormat readText(ByteSource& in, Mesh& mesh, AnnouncedCounts& counts) {
  const std::string notText = binaryProblem(in);
  in.readLoneCrAsNewline();
  TextScanner text(in, true);
  const MeshFormat format = textFormat(text);
  if (format != MeshFormat::Obj && !notText.empty()) in.refuse("", notText);
  switch (format) {
    case MeshFormat::Obj: readObj(text, mesh, counts); break;
    case MeshFormat::AsciiStl: readAsciiStl(text, mesh, counts); break;
    default: readOff(text, mesh, counts); break;
  }
  return format;
}

MeshFormat readFormat(ByteSource& in, Mesh& mesh, AnnouncedCounts& counts) {
  if (isPly(in)) return readPly(in, mesh, counts), MeshFormat::Ply;
  if (isBinaryStl(in)) return readBinaryStl(in, mesh, counts), MeshFormat::BinaryStl;
  const std::size_t available = in.ensure(kUtf8MarkLength);
  if (startsWith(in.window(), available, "\xff\xfe") ||
      startsWith(in.window(), available, "\xfe\xff"))
    in.refuse("", "UTF-16 text is not read; save the mesh as ASCII or UTF-8 text");
  if (startsWith(in.window(), available, kUtf8Mark)) {
    in.skipAvailable(kUtf8MarkLength);
    if (isPly(in)) return readPly(in, mesh, counts), MeshFormat::Ply;
  }
  return readText(in, mesh, counts);
}

// The welding `welding` asks of a file of `format`, and the map of its vertices.
void weldAsAsked(MeshFormat format, MeshWelding welding, Mesh& mesh, std::vector<int>* fileToMesh) {
  if (format == MeshFormat::AsciiStl || format == MeshFormat::BinaryStl) {  // welded as read
    if (fileToMesh != nullptr) {
      fileToMesh->clear();
      fileToMesh->reserve(3 * mesh.triangles.size());
      for (const Triangle& t : mesh.triangles)
        fileToMesh->insert(fileToMesh->end(), t.begin(), t.end());
    }
    return;
  }
  const bool weld = welding == MeshWelding::All ||
                    (welding == MeshWelding::ByFormat && format != MeshFormat::Off);
  if (weld) return weldVertices(mesh, fileToMesh);
  if (fileToMesh != nullptr) {
    fileToMesh->resize(mesh.points.size());
    for (std::size_t v = 0; v < fileToMesh->size(); ++v) (*fileToMesh)[v] = static_cast<int>(v);
  }
}

[[noreturn]] void refuseMemory(const std::string& source, long long vertices, long long faces) {
  throw MemoryError(source + ": not enough memory for a mesh of " + std::to_string(vertices) +
                    " vertices and " + std::to_string(faces) + " faces");
}

// Distances are measured in fractions of the diameter: a graph without extent has none. Past
// this test a graph in one piece has a diameter above 0, so no height is 0/0: every side of
// length 0 joins coincident ends (the checks refuse sides too short to measure), so a graph
// with a side above 0 has two vertices apart. (Nothing overflows either: a finite side is
// below 1.4e154, and no int count of such sides adds up to an overflow of the total edge
// length or of a path.)
void refuseZeroExtent(const MeshChecks& checks, const Graph& graph) {
  if (graph.vertexNum == 1) checks.refuse("", "the mesh has a single vertex, so its diameter would be 0");
  if (graph.edgeNum > 0 && graph.totalEdgeLength == 0)
    checks.refuse("", "every edge has length 0, so the diameter would be 0");
}

// Room in each adjacency list for one neighbour per incident triangle: the degree of a vertex
// inside a closed surface, one short of it on a boundary. The lists then grow without copies
// and hold less than doubling growth would leave them.
void reserveNeighbours(const Mesh& mesh, Graph& graph) {
  std::vector<int> incident(mesh.points.size(), 0);
  for (const Triangle& t : mesh.triangles)
    for (int id : t) ++incident[id];
  for (std::size_t v = 0; v < incident.size(); ++v)
    graph.adjLists[v].neighbors.reserve(static_cast<std::size_t>(incident[v]));
}

}  // namespace

Mesh readMesh(const std::string& fileName, MeshWelding welding, std::vector<int>* fileToMesh) {
  ByteSource in(fileName);
  Mesh mesh;
  AnnouncedCounts counts;
  try {
    weldAsAsked(readFormat(in, mesh, counts), welding, mesh, fileToMesh);
  } catch (const std::bad_alloc&) {
    // The memory is given back before the message is made. Formats without counts in a
    // header name what they had read.
    if (counts.vertices == 0) counts = {static_cast<long long>(mesh.points.size()),
                                        static_cast<long long>(mesh.triangles.size())};
    mesh = Mesh();
    refuseMemory(fileName, counts.vertices, counts.faces);
  }
  return mesh;
}

Mesh meshFromArrays(const double* vertices, std::size_t vertexCount, const std::int64_t* triangles,
                    std::size_t triangleCount, const std::string& sourceName) {
  const MeshChecks checks(sourceName);
  if (vertexCount == 0) checks.refuse("header", "the mesh has no vertices");
  if (vertexCount > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      triangleCount > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    checks.refuse("header", "more than " + std::to_string(std::numeric_limits<int>::max()) +
                                " vertices or triangles");
  Mesh mesh;
  try {
    mesh.points.reserve(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v) {
      const Point3D p{vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]};
      checks.checkFinite(p, vertexRecord(static_cast<long long>(v)));
      mesh.points.push_back(p);
    }
    mesh.triangles.reserve(triangleCount);
    for (std::size_t f = 0; f < triangleCount; ++f) {
      const Record record = faceRecord(static_cast<long long>(f));
      Triangle t;
      for (int k = 0; k < 3; ++k) {
        checks.checkId(triangles[3 * f + k], vertexCount, record);
        t[k] = static_cast<int>(triangles[3 * f + k]);
      }
      checks.checkSides(mesh.points, t, record);
      mesh.triangles.push_back(t);
    }
  } catch (const std::bad_alloc&) {
    mesh = Mesh();
    refuseMemory(sourceName, static_cast<long long>(vertexCount),
                 static_cast<long long>(triangleCount));
  }
  return mesh;
}

Graph buildMeshGraph(Mesh mesh, double delta, const std::string& sourceName) {
  const MeshChecks checks(sourceName);
  const long long vertices = static_cast<long long>(mesh.points.size());
  const long long faces = static_cast<long long>(mesh.triangles.size());
  try {
    Graph graph(static_cast<int>(vertices), delta, static_cast<int>(faces));
    reserveNeighbours(mesh, graph);
    for (const Triangle& t : mesh.triangles) {
      const Point3D& a = mesh.points[t[0]];
      const Point3D& b = mesh.points[t[1]];
      const Point3D& c = mesh.points[t[2]];
      const double ab = computePointDistance(a, b);
      const double bc = computePointDistance(b, c);
      const double ac = computePointDistance(a, c);
      graph.addEdge(t[0], t[1], ab);
      graph.addEdge(t[1], t[2], bc);
      graph.addEdge(t[0], t[2], ac);
    }
    std::vector<Triangle>().swap(mesh.triangles);
    graph.setVP(std::move(mesh.points));
    refuseZeroExtent(checks, graph);
    return graph;
  } catch (const std::bad_alloc&) {
    mesh = Mesh();
    refuseMemory(sourceName, vertices, faces);
  }
}

Graph readMeshGraph(const std::string& fileName, double delta, MeshWelding welding) {
  return buildMeshGraph(readMesh(fileName, welding), delta, fileName);
}

MeshFileError notConnectedError(const std::string& source, const GraphNotConnected& pieces) {
  return MeshFileError(source, "vertex " + std::to_string(pieces.vertex),
                       pieces.pieces.empty()
                           ? "cannot be reached from vertex " + std::to_string(pieces.source)
                           : pieces.pieces);
}

void checkConnected(const Graph& graph, const std::string& source) {
  const GraphPieces pieces = findPieces(graph);
  if (pieces.count > 1)
    throw MeshFileError(source, "vertex " + std::to_string(pieces.unreached),
                        describePieces(pieces));
}

namespace {

std::uint64_t hashWord(std::uint64_t word, std::uint64_t hash) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(word >> (8 * i));
  return fnv1a(bytes, sizeof bytes, hash);
}

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

std::uint64_t hashMesh(const Mesh& mesh) {
  std::uint64_t hash = hashWord(mesh.points.size(), kFnvOffsetBasis);
  for (const Point3D& p : mesh.points)
    for (double coordinate : {p.x, p.y, p.z}) hash = hashWord(bitsOf(coordinate), hash);
  hash = hashWord(mesh.triangles.size(), hash);
  for (const Triangle& t : mesh.triangles)
    for (int id : t) hash = hashWord(static_cast<std::uint64_t>(id), hash);
  return hash;
}

}  // namespace varnholt
