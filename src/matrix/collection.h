// The collection: the mesh files of a run, the names the outputs give them, a fingerprint of
// each file's content, and the check that each one is a connected graph, made before any work.
#pragma once

#include "varnholt/store/graph.h"
#include "varnholt/mesh/mesh_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One mesh of the collection.
struct ShapeEntry {
  std::string path;           // as given
  std::string name;           // the file name without its extension, with as many parent
                              // directories in front as it takes to tell it from the others
  int position = 0;           // 0-based place in the collection; the earlier of a pair is G1
  uint64_t contentHash = 0;   // hashMesh of the mesh as read: the same in any format and place
  uint64_t contentBytes = 0;  // the memory the mesh as read holds (points and triangles)
  int vertexCount = 0;        // known once the mesh is validated
  // The mesh as validated, kept for the preparation, which takes it (null or emptied: the
  // preparation reads the file again).
  std::shared_ptr<varnholt::Mesh> mesh;
};

// The mesh paths of the arguments, then those of the list file (one a line; blank lines and
// lines starting with '#' are skipped). Throws MatrixError when the list cannot be read.
std::vector<std::string> collectMeshPaths(const std::vector<std::string>& arguments,
                                          const std::string& listFile);

// The collection in the given order, named. Throws MatrixError when it has fewer than two
// meshes, when a file is listed twice, or when two names cannot be told apart.
std::vector<ShapeEntry> describeCollection(const std::vector<std::string>& paths);

// Reads the mesh with the library's mesh reader and checks that its graph is connected.
// Throws MeshFileError naming the file otherwise.
Graph readConnectedMesh(const std::string& path, double delta);

// Reads and checks the mesh (as above), fills in its fingerprint and vertex count, and keeps
// the mesh for the preparation while the collection's kept meshes fit their memory budget.
void validateShape(ShapeEntry& shape, double delta);

// The shape's connected graph from the kept mesh, which it takes; without one, from the file,
// refused when its mesh is no longer the one validated.
Graph takeConnectedGraph(const ShapeEntry& shape, double delta);
