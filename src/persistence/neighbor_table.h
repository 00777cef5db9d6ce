// The packed neighbour lists the diagram builders read (neighbor_table.cpp): every vertex's
// neighbour ids in insertion order in one array for the whole graph, and for each vertex the
// pairs of its neighbours that are adjacent to each other.
#pragma once

#include "varnholt/store/graph.h"
#include "varnholt/store/packed_edges.h"

#include <array>
#include <cstdint>
#include <limits>

namespace varnholt {

namespace persistence {

// Every vertex's neighbours in insertion order, one array for the whole graph; and for each
// vertex the pairs of its neighbour slots s < t whose neighbours are adjacent (the neighbour in
// slot t is on the list of the one in slot s), the edges isNeighbor finds between them.
//
// The vertices are stored at places of their own, breadth first from vertex 0 (then from the
// smallest id not reached), so that neighbours, which the pairings visit together, lie close in
// memory whatever the order of the mesh file: a mesh whose ids are scattered makes every
// neighbour a cache miss. Everything here is by place; `id` names the vertex at each place.
//
// Slots are 16-bit: a vertex of higher degree has no pairs, and a graph whose triangles are far
// more than its edges (no mesh) has none at all; they are counted from the neighbour lists.
struct NeighborTable : PackedEdges {
  static constexpr int kMaxPairedDegree = std::numeric_limits<uint16_t>::max();

  explicit NeighborTable(const std::vector<AdjList>& adjLists);
  const int* begin(int v) const { return ids.data() + start[v]; }
  const int* end(int v) const { return ids.data() + start[v + 1]; }
  bool hasPairs(int v) const { return !pairStart.empty() && degree(v) <= kMaxPairedDegree; }

  std::vector<int> id;     // vertex id at each place
  std::vector<int> place;  // place of each vertex id
  int maxDegree = 0;
  // pairs of v: pairs[pairStart[v]] .. pairs[pairStart[v + 1] - 1]; empty: none made
  std::vector<uint32_t> pairStart;
  std::vector<std::array<uint16_t, 2>> pairs;
  // What the pairs of v make as a graph on its slots, per vertex; empty when pairs is.
  enum class PairShape : uint8_t {
    Forest,  // no cycle: every pair among any of the slots joins two groups of them
    Cycle,   // one cycle through every slot (the triangles around an inner mesh vertex)
    Other
  };
  std::vector<PairShape> pairShapes;

 private:
  void findNeighborPairs();
  PairShape shapeOfPairs(int v, std::vector<int>& group, std::vector<int>& pairCount) const;
};

}  // namespace persistence

}  // namespace varnholt
