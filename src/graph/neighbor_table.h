// The packed neighbour lists the diagram builders read (neighbor_table.cpp): every vertex's
// neighbour ids in insertion order in one array for the whole graph, and for each vertex the
// pairs of its neighbours that are adjacent to each other.
#pragma once

#include "graph.h"

#include <array>
#include <cstdint>

namespace persistence {

// Every vertex's neighbour ids in insertion order, one array for the whole graph; and for each
// vertex the pairs of its neighbour slots s < t whose neighbours are adjacent (the neighbour in
// slot t is on the list of the one in slot s), the edges isNeighbor finds between them.
struct NeighborTable {
  explicit NeighborTable(const vector<AdjList>& adjLists);
  int vertexCount() const { return static_cast<int>(start.size()) - 1; }
  const int* begin(int v) const { return ids.data() + start[v]; }
  const int* end(int v) const { return ids.data() + start[v + 1]; }
  bool hasPairs() const { return !pairStart.empty(); }

  vector<int> start;  // neighbours of v: ids[start[v]] .. ids[start[v + 1] - 1]
  vector<int> ids;
  int maxDegree = 0;
  // pairs of v: pairs[pairStart[v]] .. pairs[pairStart[v + 1] - 1]; empty: not made
  vector<uint32_t> pairStart;
  vector<std::array<uint16_t, 2>> pairs;

 private:
  void findNeighborPairs();
};

}  // namespace persistence
