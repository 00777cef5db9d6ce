// The copy of a mesh a page draws: the mesh itself up to a size a browser draws at ease,
// beyond it a coarser copy for display only. Every number a page gives is computed from the
// full mesh; the coarse copy only carries its colours.
#pragma once

#include "varnholt/mesh/mesh_reader.h"

#include <vector>

namespace varnholt::report {

// Meshes of more vertices than this are drawn decimated; a page then says so.
constexpr int kDisplayVertexLimit = 30000;

struct DisplayMesh {
  // Each drawn vertex is a vertex of the full mesh: its id there, so that heights and positions
  // are the full mesh's own.
  std::vector<int> sourceVertex;
  std::vector<Triangle> triangles;  // over drawn vertices
  bool decimated = false;
};

// The mesh as drawn: itself when it has at most `vertexLimit` vertices; otherwise clustered on
// the finest grid of cubic cells whose occupied cells are at most `vertexLimit` (vertex
// clustering), each cell drawn as the member nearest the mean of its members, and each triangle
// whose corners fall into three different cells kept once.
DisplayMesh displayMesh(const Mesh& mesh, int vertexLimit = kDisplayVertexLimit);

}  // namespace varnholt::report
