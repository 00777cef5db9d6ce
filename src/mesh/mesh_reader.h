// Mesh: mesh files and in-memory meshes into graphs, the one reader of every front end.
//
// A mesh is read into a Mesh value (vertex positions in the file's order and triangles of
// vertex ids), checked as it is read, and a Graph is built from it. The format comes from the
// file's content: OFF, PLY (ascii, binary little or big endian), OBJ, STL (ascii or binary).
// PLY, OBJ and STL are welded (vertices at equal positions made one), OFF as listed, unless a
// caller asks otherwise. Every refusal is a MeshFileError naming the file, the record and what is wrong; a mesh beyond
// memory is a MemoryError. Builds on the store.
//
// Files: mesh_reader.h/.cpp (this header), mesh_input.h/.cpp (bounded reading and scanning, the
// checks of every mesh), mesh_formats.h with mesh_off.cpp, mesh_ply.cpp, mesh_obj.cpp and
// mesh_stl.cpp (one reader per format), fnv1a.h (the one hash: mesh fingerprints, checksums).
#pragma once

#include "varnholt/mesh/fnv1a.h"
#include "varnholt/store/graph.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnholt {

// A mesh that cannot be read or that describes no usable graph. what() is the one line
// "<source>: <record>: <problem>", or "<source>: <problem>" when no record is to blame.
// `source` is the file name, or the name a caller gave its in-memory arrays.
class MeshFileError : public Error {
 public:
  MeshFileError(const std::string& source, const std::string& record, const std::string& problem);
  const std::string& source() const { return source_; }
  const std::string& record() const { return record_; }  // "face 3", "header", ...; may be empty
  const std::string& problem() const { return problem_; }

 private:
  std::string source_, record_, problem_;
};

using Triangle = std::array<int, 3>;

// A mesh as read. Vertex ids are positions in `points`: the file's vertex order (STL: the order
// of first appearance of each position). Every id lies in range and every side has a finite,
// measurable length. The sides of triangle (a, b, c) become the edges a-b, b-c, a-c, in
// that order.
struct Mesh {
  std::vector<Point3D> points;
  std::vector<Triangle> triangles;
};

// Which vertices at exactly equal positions (-0 and +0 alike) are joined into one vertex.
// Welding also drops the vertices that no face uses (a file without faces keeps its distinct
// positions) and numbers the rest in the order of their first appearance in the file.
enum class MeshWelding {
  ByFormat,  // PLY, OBJ and STL welded, OFF as the file lists it: the rule of varnholt
  All,       // OFF welded too
  None,      // OFF, PLY and OBJ as listed (STL, whose facets share no vertices, is welded)
};

// Reads the mesh file `fileName` of any format that is read. Throws MeshFileError, or
// MemoryError when the mesh does not fit in memory.
// `fileToMesh`, when given, receives the mesh vertex of each vertex of the file, -1 for one
// that welding dropped; the file vertices of an STL are its facets' corners, three a facet.
Mesh readMesh(const std::string& fileName, MeshWelding welding = MeshWelding::ByFormat,
              std::vector<int>* fileToMesh = nullptr);

// The mesh of `vertexCount` x 3 coordinates and `triangleCount` x 3 vertex ids (row-major), with
// the checks and messages of a file, `sourceName` in the place of the file name.
Mesh meshFromArrays(const double* vertices, std::size_t vertexCount, const std::int64_t* triangles,
                    std::size_t triangleCount, const std::string& sourceName);

// The graph of `mesh` with sampling radius `delta` (a fraction of its diameter): one vertex per
// point, the triangles' sides as edges weighted by their Euclidean length, faceNum the triangle
// count. Throws MeshFileError when the graph has no extent (a single vertex, every side of
// length 0), MemoryError when its memory cannot be had.
Graph buildMeshGraph(Mesh mesh, double delta, const std::string& sourceName);

// readMesh, then buildMeshGraph.
Graph readMeshGraph(const std::string& fileName, double delta,
                    MeshWelding welding = MeshWelding::ByFormat);

// The refusal of the mesh `source` whose graph the computation found in pieces, as every front
// end reports it: "<source>: vertex 5: cannot be reached from vertex 0; the graph is not
// connected: 2 pieces, of 5 and 3 vertices".
MeshFileError notConnectedError(const std::string& source, const GraphNotConnected& pieces);

// Throws notConnectedError when `graph` is not in one piece.
void checkConnected(const Graph& graph, const std::string& source);

// FNV-1a of the mesh as read: the vertex count, each coordinate's bits, the triangle count and
// each id, all as little-endian 64-bit words. The same mesh gives the same hash in any format
// and place.
std::uint64_t hashMesh(const Mesh& mesh);

}  // namespace varnholt
