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
  std::string directory;      // where its files go under an output directory: the name's
                              // parts made safe for any file system ('/'-separated), distinct
                              // from every other shape's, even where case is not told apart
  int position = 0;           // 0-based place in the collection; the earlier of a pair is G1
  uint64_t contentHash = 0;   // hashMesh of the mesh as read: the same in any format and place
  uint64_t contentBytes = 0;  // the memory the mesh as read holds (points and triangles)
  int vertexCount = 0;        // known once the mesh is validated
  varnholt::MeshWelding welding = varnholt::MeshWelding::ByFormat;  // how it is read, every time
  // The mesh as validated, kept for the preparation, which takes it (null or emptied: the
  // preparation reads the file again).
  std::shared_ptr<varnholt::Mesh> mesh;
};

// The mesh paths of the arguments, then those of the list file (one a line; blank lines and
// lines starting with '#' are skipped). Throws MatrixError when the list cannot be read.
std::vector<std::string> collectMeshPaths(const std::vector<std::string>& arguments,
                                          const std::string& listFile);

// The collection in the given order, named, each shape with its directory. Throws MatrixError when it has fewer than two
// meshes, when a file is listed twice, or when two names cannot be told apart.
std::vector<ShapeEntry> describeCollection(const std::vector<std::string>& paths);

// `part` (a file or directory name) as a name that every file system takes and that stays in
// the directory it is put in: '%', control characters, the characters Windows refuses
// (<>:"/\|?*) and a trailing dot or blank become %XX (the byte in hex), and "." and ".." become
// %2E and %2E%2E. Distinct parts give distinct names.
std::string safeFileName(const std::string& part);

// Reads the mesh with the library's mesh reader and checks that its graph is connected.
// Throws MeshFileError naming the file otherwise.
Graph readConnectedMesh(const std::string& path, double delta);

// Reads and checks the mesh (as above), fills in its fingerprint and vertex count, and keeps
// the mesh for the preparation while the collection's kept meshes fit their memory budget.
void validateShape(ShapeEntry& shape, double delta);

// The shape's connected graph from the kept mesh, which it takes; without one, from the file,
// refused when its mesh is no longer the one validated.
Graph takeConnectedGraph(const ShapeEntry& shape, double delta);
