// OFF: the header line, V and F, 3·V coordinates in any line layout, then F faces, each the
// triangle of its first three vertex ids. Numbers are read as a C++ stream extracts them, so
// that every file keeps the graph it has always been read to.
#include "varnholt/mesh/mesh_formats.h"

#include <algorithm>

namespace varnholt {

namespace mesh_input {

namespace {

// A skip discards at most this, the newline included.
constexpr std::size_t kMaxSkippedLine = 256;
constexpr int kMinFaceVertices = 3;
constexpr std::size_t kMaxReserved = 1 << 20;  // the counts are the file's own: trust them
                                               // this far before the content bears them out
const Record kHeader{"header"};
const char kKeyword[] = "OFF";
constexpr std::size_t kKeywordLength = sizeof kKeyword - 1;

// "OFF28048 35408 0": the counts follow the keyword on its line, as some collections write it.
bool countsFollowKeyword(ByteSource& in) {
  return in.ensure(kKeywordLength + 1) == kKeywordLength + 1 &&
         std::equal(kKeyword, kKeyword + kKeywordLength, in.window()) &&
         isDigit(in.window()[kKeywordLength]);
}

void readHeader(TextScanner& text, AnnouncedCounts& counts) {
  ByteSource& in = text.source();
  if (countsFollowKeyword(in))
    in.skipAvailable(kKeywordLength);
  else
    text.skipRestOfLine(kMaxSkippedLine);  // normally the keyword OFF
  counts.vertices = text.scanInt(kHeader, "the vertex count");
  counts.faces = text.scanInt(kHeader, "the face count");
  text.skipRestOfLine(kMaxSkippedLine);  // normally the edge count, which the graph counts itself
  if (counts.vertices < 0)
    in.refuse(kHeader, "the vertex count " + std::to_string(counts.vertices) + " is negative");
  if (counts.faces < 0)
    in.refuse(kHeader, "the face count " + std::to_string(counts.faces) + " is negative");
  if (counts.vertices == 0) in.refuse(kHeader, "the mesh has no vertices");
}

void readVertices(TextScanner& text, int vertexCount, Mesh& mesh) {
  mesh.points.reserve(std::min<std::size_t>(vertexCount, kMaxReserved));
  for (int v = 0; v < vertexCount; ++v) {
    Point3D p;
    p.x = text.scanDouble(vertexRecord(v), "a finite coordinate");
    p.y = text.scanDouble(vertexRecord(v), "a finite coordinate");
    p.z = text.scanDouble(vertexRecord(v), "a finite coordinate");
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
  for (int f = 0; f < faceCount; ++f) {
    const int faceVertices = text.scanInt(faceRecord(f), "the face's vertex count");
    if (faceVertices < kMinFaceVertices)
      checks.refuse(faceRecord(f), "the vertex count " + std::to_string(faceVertices) +
                                       " is below 3");
    Triangle t;
    for (int& id : t) id = readVertexId(text, checks, f, vertexCount);
    checks.checkSides(mesh.points, t, faceRecord(f));
    mesh.triangles.push_back(t);
    text.skipRestOfLine(kMaxSkippedLine);  // further vertex ids, colours, comments
  }
}

}  // namespace

void readOff(TextScanner& text, Mesh& mesh, AnnouncedCounts& counts) {
  readHeader(text, counts);
  readVertices(text, static_cast<int>(counts.vertices), mesh);
  readFaces(text, static_cast<int>(counts.faces), mesh);
}

}  // namespace mesh_input

}  // namespace varnholt
