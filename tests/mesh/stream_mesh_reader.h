// The OFF reader as it was before the library's reader replaced it (formatted stream
// extraction from an ifstream), kept as the oracle of the differential test: every file it
// reads must read to the same graph, every file it refuses be refused with the same line.
#pragma once

#include "varnholt/store/graph.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace stream_reader {

using namespace varnholt;

struct MeshFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>


// A skip discards at most this, the newline included.
constexpr std::streamsize kMaxSkippedLine = 256;
constexpr int kMinFaceVertices = 3;
constexpr std::size_t kMaxQuotedToken = 40;  // longer offending text is cut in the message

// A part of the file, named in messages; cheap to make, its name is only built on failure.
struct Record {
  const char* kind;
  int number = -1;  // vertices and faces are numbered from 0; the header has no number
  std::string name() const { return number < 0 ? kind : kind + (" " + std::to_string(number)); }
};
const Record kHeader{"header"};
Record vertexRecord(int v) { return {"vertex", v}; }
Record faceRecord(int f) { return {"face", f}; }

// The system's reason for the last failed call, if it gave one.
std::string systemReason() {
  return errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string();
}

// Offending text as it can be shown on a terminal: control bytes (a binary file, an escape
// sequence) as \xNN; other bytes, UTF-8 included, as they are.
std::string printable(const std::string& text) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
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

// The stream of one mesh file and its name, for the messages.
struct MeshSource {
  std::ifstream& in;
  const std::string& fileName;

  [[noreturn]] void fail(const std::string& problem) const {
    throw MeshFileError(fileName + ": " + problem);
  }

  void skipRestOfLine() { in.ignore(kMaxSkippedLine, '\n'); }

  // The file opened but its bytes cannot be had (a directory, an I/O error).
  [[noreturn]] void failToRead() const {
    fail("cannot be read" + systemReason());
  }

  // What stood where a number was expected, after a failed read of `value`.
  template <typename Number>
  std::string describeFailedRead(Number value) {
    // An out-of-range number is consumed and stored as the largest value of its type.
    if (value == std::numeric_limits<Number>::max() ||
        value == std::numeric_limits<Number>::lowest())
      return "a number out of range";
    in.clear();
    std::string token;
    if (!(in >> token)) return "the end of the file";
    if (token.size() > kMaxQuotedToken) token = token.substr(0, kMaxQuotedToken) + "...";
    return "'" + printable(token) + "'";
  }

  // One formatted extraction of a number of `record`.
  template <typename Number>
  Number read(Record record, const char* expected) {
    Number value{};
    if (!(in >> value)) {
      if (in.bad()) failToRead();
      fail(record.name() + ": expected " + expected + ", found " + describeFailedRead(value));
    }
    return value;
  }
};

struct Header {
  int vertexCount;
  int faceCount;
};

Header readHeader(MeshSource& source) {
  source.skipRestOfLine();  // normally the keyword OFF
  Header header;
  header.vertexCount = source.read<int>(kHeader, "the vertex count");
  header.faceCount = source.read<int>(kHeader, "the face count");
  source.skipRestOfLine();  // normally the edge count, which the graph counts itself
  if (header.vertexCount < 0)
    source.fail("header: the vertex count " + std::to_string(header.vertexCount) + " is negative");
  if (header.faceCount < 0)
    source.fail("header: the face count " + std::to_string(header.faceCount) + " is negative");
  if (header.vertexCount == 0) source.fail("header: the mesh has no vertices");
  return header;
}

double readCoordinate(MeshSource& source, int v) {
  const double coordinate = source.read<double>(vertexRecord(v), "a finite coordinate");
  if (!std::isfinite(coordinate))
    source.fail(vertexRecord(v).name() + ": a coordinate is not finite");
  return coordinate;
}

void readVertices(MeshSource& source, int vertexCount, std::vector<Point3D>& points) {
  for (int v = 0; v < vertexCount; ++v) {
    Point3D p;
    p.x = readCoordinate(source, v);
    p.y = readCoordinate(source, v);
    p.z = readCoordinate(source, v);
    points.push_back(p);
  }
}

int readVertexId(MeshSource& source, int f, int vertexCount) {
  const int id = source.read<int>(faceRecord(f), "a vertex id");
  if (id < 0 || id >= vertexCount)
    source.fail(faceRecord(f).name() + ": vertex id " + std::to_string(id) + " is outside 0.." +
                std::to_string(vertexCount - 1));
  return id;
}

// The Euclidean length of side a-b of face f.
double measureSide(MeshSource& source, int f, const std::vector<Point3D>& points, int a, int b) {
  const double length = computePointDistance(points[a], points[b]);
  // Coordinates beyond about 1e154 overflow the squared differences.
  if (!std::isfinite(length))
    source.fail(faceRecord(f).name() + ": the length of edge " + std::to_string(a) + "-" +
                std::to_string(b) + " is not a finite number (coordinates too large)");
  return length;
}

// Every face is the triangle of its first three vertex ids; its sides are added a-b, b-c,
// a-c, which fixes the order of every adjacency list.
void readFaces(MeshSource& source, int faceCount, const std::vector<Point3D>& points,
               Graph& graph, bool* sawPolygon) {
  const int vertexCount = static_cast<int>(points.size());
  for (int f = 0; f < faceCount; ++f) {
    const int faceVertices = source.read<int>(faceRecord(f), "the face's vertex count");
    if (faceVertices < kMinFaceVertices)
      source.fail(faceRecord(f).name() + ": the vertex count " + std::to_string(faceVertices) +
                  " is below 3");
    if (faceVertices > kMinFaceVertices && sawPolygon != nullptr) *sawPolygon = true;
    const int a = readVertexId(source, f, vertexCount);
    const int b = readVertexId(source, f, vertexCount);
    const int c = readVertexId(source, f, vertexCount);
    const double ab = measureSide(source, f, points, a, b);
    const double bc = measureSide(source, f, points, b, c);
    const double ac = measureSide(source, f, points, a, c);
    graph.addEdge(a, b, ab);
    graph.addEdge(b, c, bc);
    graph.addEdge(a, c, ac);
    source.skipRestOfLine();  // further vertex ids, colours, comments
  }
}

// Whether edges of length 0 join every vertex to every other. Sides shorter than about
// 1.5e-162 have squares that round to 0, so a mesh can have sides of length 0 and of positive
// length at once and still lie at distance 0 everywhere.
bool allAtDistanceZero(const Graph& graph) {
  std::vector<int> parent(graph.vertexNum);
  for (int v = 0; v < graph.vertexNum; ++v) parent[v] = v;
  const auto root = [&parent](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  int classes = graph.vertexNum;
  for (int v = 0; v < graph.vertexNum; ++v)
    for (const Vertex& entry : graph.adjLists[v].neighbors) {
      if (entry.weight != 0.0) continue;
      const int a = root(v);
      const int b = root(entry.id);
      if (a == b) continue;
      parent[a] = b;
      --classes;
    }
  return classes == 1;
}

// Distances are measured in fractions of the diameter: a graph without extent has none.
// Past this test a graph in one piece has a diameter above 0, so no height is 0/0.
// (Nothing overflows either: a finite side is below 1.4e154, and no int count of such sides
// adds up to an overflow of the total edge length or of a path.)
void refuseZeroExtent(MeshSource& source, const Graph& graph) {
  if (graph.vertexNum == 1)
    source.fail("the mesh has a single vertex, so its diameter would be 0");
  if (graph.edgeNum > 0 && graph.totalEdgeLength == 0)
    source.fail("every edge has length 0, so the diameter would be 0");
  if (allAtDistanceZero(graph))
    source.fail("every vertex lies at distance 0 from every other (sides too short to measure), "
                "so the diameter would be 0");
}

}  // namespace

// `sawPolygon`, when given, is set when a face announces more than three vertices (of which
// this reader takes the first three): an observation for the test, no part of the reading.
inline Graph readMeshGraph(std::ifstream& in, std::vector<Point3D>& points,
                           const std::string& fileName, double delta,
                           bool* sawPolygon = nullptr) {
  MeshSource source{in, fileName};
  errno = 0;
  in.open(fileName);
  if (!in.is_open())
    source.fail("cannot be opened for reading" + systemReason());

  const Header header = readHeader(source);
  try {
    readVertices(source, header.vertexCount, points);
    Graph graph(static_cast<int>(points.size()), delta, header.faceCount);
    graph.setVP(points);
    readFaces(source, header.faceCount, points, graph, sawPolygon);
    refuseZeroExtent(source, graph);
    in.close();
    in.clear();
    return graph;
  } catch (const std::bad_alloc&) {
    // The counts are the file's own; the memory is given back before the message is made.
    std::vector<Point3D>().swap(points);
    source.fail("not enough memory for a mesh of " + std::to_string(header.vertexCount) +
                " vertices and " + std::to_string(header.faceCount) + " faces");
  }
}

}  // namespace stream_reader
