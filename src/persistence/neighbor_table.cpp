// The packed neighbour lists and the adjacent neighbour pairs of every vertex.
#include "varnholt/persistence/neighbor_table.h"

#include "varnholt/persistence/persistence_kernel.h"
#include "varnholt/persistence/union_find.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace varnholt {

using std::vector;

namespace persistence {

namespace {

// A graph with more neighbour pairs than this per edge end is left to the count by neighbour
// lists, which needs no table.
constexpr size_t kMaxNeighborPairsPerEdgeEnd = 8;
// The pairs of v are found by walking each neighbour's list; a list longer than this, and than
// v's own, is searched for v's neighbours instead (in a sorted copy), so a vertex of huge degree
// costs its neighbours O(their degree log its degree), not its degree each.
constexpr int kWalkedDegree = 64;

// Sorted copies of the neighbour lists longer than kWalkedDegree, by vertex id.
std::unordered_map<int, vector<int>> sortedLongLists(const NeighborTable& table) {
  std::unordered_map<int, vector<int>> lists;
  for (int v = 0; v < table.vertexCount(); ++v) {
    if (table.degree(v) <= kWalkedDegree) continue;
    vector<int>& list = lists[v];
    list.assign(table.begin(v), table.end(v));
    std::sort(list.begin(), list.end());
  }
  return lists;
}

}  // namespace

NeighborTable::NeighborTable(const vector<AdjList>& adjLists) {
  id = breadthFirstOrder(adjLists, place);
  static_cast<PackedEdges&>(*this) = PackedEdges(adjLists, id, place, Lengths::Left);
  for (int v = 0; v < vertexCount(); ++v) maxDegree = std::max(maxDegree, degree(v));
  findNeighborPairs();
}

void NeighborTable::findNeighborPairs() {
  const int n = vertexCount();
  const size_t limit = std::min<size_t>(kMaxNeighborPairsPerEdgeEnd * ids.size() + n,
                                        std::numeric_limits<uint32_t>::max());
  const std::unordered_map<int, vector<int>> longLists = sortedLongLists(*this);
  vector<int> slotOf(n, kUnsetEntry);
  pairStart.assign(static_cast<size_t>(n) + 1, 0);
  for (int v = 0; v < n; ++v) {
    const int vDegree = degree(v);
    if (vDegree <= kMaxPairedDegree) {
      const int* const slots = begin(v);
      for (int t = 0; t < vDegree; ++t) slotOf[slots[t]] = t;
      for (int s = 0; s < vDegree; ++s) {
        const int u = slots[s];
        const auto sortedList = degree(u) > vDegree ? longLists.find(u) : longLists.end();
        if (sortedList == longLists.end()) {
          for (const int* w = begin(u); w != end(u); ++w)
            if (slotOf[*w] > s)
              pairs.push_back({static_cast<uint16_t>(s), static_cast<uint16_t>(slotOf[*w])});
          continue;
        }
        // The slot t that slotOf names for its id, as the walk above would find it.
        const vector<int>& list = sortedList->second;
        for (int t = s + 1; t < vDegree; ++t)
          if (slotOf[slots[t]] == t && std::binary_search(list.begin(), list.end(), slots[t]))
            pairs.push_back({static_cast<uint16_t>(s), static_cast<uint16_t>(t)});
      }
      for (int t = 0; t < vDegree; ++t) slotOf[slots[t]] = kUnsetEntry;
    }
    if (pairs.size() > limit) {
      vector<uint32_t>().swap(pairStart);
      vector<std::array<uint16_t, 2>>().swap(pairs);
      return;
    }
    pairStart[v + 1] = static_cast<uint32_t>(pairs.size());
  }
  vector<int> group;
  vector<int> pairCount;
  pairShapes.resize(n);
  for (int v = 0; v < n; ++v) pairShapes[v] = shapeOfPairs(v, group, pairCount);
}

// A graph on d slots is one cycle through all of them when it is connected, has d edges and
// every slot lies on two.
NeighborTable::PairShape NeighborTable::shapeOfPairs(int v, vector<int>& group,
                                                     vector<int>& pairCount) const {
  if (!hasPairs(v)) return PairShape::Other;
  const int vDegree = degree(v);
  const UnionFind groups(group);
  groups.makeSingletons(vDegree);
  pairCount.assign(vDegree, 0);
  int joins = 0;
  int cycles = 0;
  for (uint32_t e = pairStart[v]; e < pairStart[v + 1]; ++e) {
    ++pairCount[pairs[e][0]];
    ++pairCount[pairs[e][1]];
    if (groups.unite(pairs[e][0], pairs[e][1]))
      ++joins;
    else
      ++cycles;
  }
  if (cycles == 0) return PairShape::Forest;
  const bool connected = joins == vDegree - 1;
  const bool allOnTwo =
      std::all_of(pairCount.begin(), pairCount.end(), [](int count) { return count == 2; });
  return cycles == 1 && connected && allOnTwo ? PairShape::Cycle : PairShape::Other;
}

}  // namespace persistence

}  // namespace varnholt
