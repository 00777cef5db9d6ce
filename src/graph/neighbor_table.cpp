// The packed neighbour lists and the adjacent neighbour pairs of every vertex.
#include "neighbor_table.h"

#include "persistence_kernel.h"

#include <algorithm>
#include <limits>

namespace persistence {

namespace {

// Limits of the table of neighbour pairs: slots are 16-bit, and a graph whose triangles are far
// more than its edges (no mesh) is left to the count by neighbour lists, which needs no table.
constexpr int kMaxPairedDegree = std::numeric_limits<uint16_t>::max();
constexpr size_t kMaxNeighborPairsPerEdgeEnd = 8;

}  // namespace

NeighborTable::NeighborTable(const vector<AdjList>& adjLists) : start(adjLists.size() + 1, 0) {
  for (size_t v = 0; v < adjLists.size(); ++v) {
    const size_t degree = adjLists[v].neighbors.size();
    start[v + 1] = start[v] + static_cast<int>(degree);
    if (static_cast<int>(degree) > maxDegree) maxDegree = static_cast<int>(degree);
  }
  ids.reserve(start.back());
  for (const AdjList& list : adjLists)
    for (const Vertex& entry : list.neighbors) ids.push_back(entry.id);
  if (maxDegree <= kMaxPairedDegree) findNeighborPairs();
}

void NeighborTable::findNeighborPairs() {
  const int n = vertexCount();
  const size_t limit = std::min<size_t>(kMaxNeighborPairsPerEdgeEnd * ids.size() + n,
                                        std::numeric_limits<uint32_t>::max());
  vector<int> slotOf(n, kUnsetEntry);
  pairStart.assign(static_cast<size_t>(n) + 1, 0);
  for (int v = 0; v < n; ++v) {
    const int degree = start[v + 1] - start[v];
    for (int t = 0; t < degree; ++t) slotOf[ids[start[v] + t]] = t;
    for (int s = 0; s < degree; ++s)
      for (const int* w = begin(ids[start[v] + s]); w != end(ids[start[v] + s]); ++w)
        if (slotOf[*w] > s)
          pairs.push_back({static_cast<uint16_t>(s), static_cast<uint16_t>(slotOf[*w])});
    for (int t = 0; t < degree; ++t) slotOf[ids[start[v] + t]] = kUnsetEntry;
    if (pairs.size() > limit) {
      vector<uint32_t>().swap(pairStart);
      vector<std::array<uint16_t, 2>>().swap(pairs);
      return;
    }
    pairStart[v + 1] = static_cast<uint32_t>(pairs.size());
  }
}

}  // namespace persistence
