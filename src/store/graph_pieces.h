// Why a graph is not in one piece, for the line that explains "not connected!".
#pragma once

#include "varnholt/store/graph.h"

#include <string>
#include <vector>

namespace varnholt {

// The connected components of a graph [O(V + E), and O(V) for the positions].
struct GraphPieces {
  int count = 0;                // components; 1 when the graph is connected
  std::vector<int> sizes;       // their vertex counts, largest first
  int unreached = -1;           // the smallest vertex that vertex 0 cannot reach; -1: none
  int vertexCount = 0;
  int distinctPositions = 0;    // of the vertices (-0 and +0 alike): fewer when copies stand
                                // at one position unwelded
};

GraphPieces findPieces(const Graph& graph);

// "cannot be reached from vertex 0; the graph is not connected: 3 pieces, of 100, 8 and 1
// vertices" (beyond three pieces: "57 pieces, the largest of 100, 20 and 8 vertices"),
// followed, when vertices share positions, by "; the mesh holds unwelded copies (1280
// vertices at 328 positions)". The vertex named is pieces.unreached.
std::string describePieces(const GraphPieces& pieces);

}  // namespace varnholt
