// Every vertex's neighbours and edge lengths packed into flat arrays (compressed rows).
#pragma once

#include "graph.h"

// The adjacency lists in insertion order, one array each for ids and lengths, so that a run
// over the graph reads them without a jump per vertex.
struct PackedEdges {
  PackedEdges() = default;
  explicit PackedEdges(const vector<AdjList>& adjLists) : start(adjLists.size() + 1, 0) {
    for (size_t v = 0; v < adjLists.size(); ++v)
      start[v + 1] = start[v] + static_cast<int>(adjLists[v].neighbors.size());
    ids.reserve(start.back());
    weights.reserve(start.back());
    for (const AdjList& list : adjLists)
      for (const Vertex& entry : list.neighbors) {
        ids.push_back(entry.id);
        weights.push_back(entry.weight);
      }
  }
  int vertexCount() const { return static_cast<int>(start.size()) - 1; }

  vector<int> start;  // edges of v: start[v] .. start[v + 1] - 1
  vector<int> ids;
  vector<double> weights;
};
