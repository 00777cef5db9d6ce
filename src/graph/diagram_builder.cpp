// The diagram of one base point from packed tables: the vertex order by a radix sort, then the
// pairings of persistence_kernel.h over packed neighbour lists and ranks.
//
// Union-find lookups compress the paths they walk: a root is still the root the links made, and
// only roots are read.
#include "diagram_builder.h"

#include "persistence_kernel.h"
#include "union_find.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace persistence {

namespace {

// A key whose unsigned order is the order of the heights: the sign bit flipped for heights
// of 0 or more, every bit for negative ones (an unset -1). -0 is taken as 0, which it equals.
uint64_t orderKey(double height) {
  if (height == 0.0) height = 0.0;
  uint64_t bits;
  std::memcpy(&bits, &height, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

}  // namespace

// sweepBranches' view: packed neighbour lists, ranks and the builder's table.
struct PackedSweepView {
  DiagramBuilder& b;
  int vertexCount() const { return b.N_; }
  int vertexAt(int position) const { return b.sorted_[position]; }
  double height(int place) const { return b.heights_[place]; }
  const int* downBegin(int h) const { return b.neighbors_.begin(h); }
  const int* downEnd(int h) const { return b.neighbors_.end(h); }
  // Down-neighbours of h (rank below n) that are not below v (rank i or more).
  bool isSwept(int u, int n, int i) const { return b.rank_[u] < n && b.rank_[u] >= i; }
  int branchSlotOf(int h) const { return b.branchSlotOf(h); }
  int find(int index) const { return UnionFind(b.table_).find(index); }
  void set(int index, int value) const { b.table_[index] = value; }
};

DiagramBuilder::DiagramBuilder(const NeighborTable& neighbors)
    : neighbors_(neighbors),
      N_(neighbors.vertexCount()),
      heights_(N_),
      sorted_(N_),
      rank_(N_),
      table_(static_cast<size_t>(N_) + neighbors.maxDegree + 1, kUnsetEntry),
      sweepCycles_(N_),
      isUpSlot_(neighbors.maxDegree),
      group_(neighbors.maxDegree),
      digitCounts_(static_cast<size_t>(kDigitPasses) * kDigitValues) {}

void DiagramBuilder::build(int v, const vector<double>& heights, double epsilon,
                           double avgEdgeLength, DiagramResult& result) {
  const int* const idAt = neighbors_.id.data();
  for (int p = 0; p < N_; ++p) heights_[p] = heights[idAt[p]];
  // The largest height is the same whatever order the heights are met in.
  result.maxHeight = 0;
  for (int i = 0; i < N_; ++i)
    if (heights_[i] > result.maxHeight) result.maxHeight = heights_[i];
  orderVertices();
  result.maxVertex = idAt[sorted_.back()];
  pairH0(epsilon, result);
  pairH1(result);

  result.diagram.clear();
  result.vertices.clear();
  const PairSink out{result.diagram, result.vertices};  // ids already
  appendPersistentPairs(result.pairsH0, result.pairVerticesH0, avgEdgeLength, out);
  result.diagram.emplace_back(0.0, result.maxHeight);
  result.vertices.emplace_back(v, result.maxVertex);
  result.numH0 = static_cast<int>(result.diagram.size());
  appendPersistentPairs(result.pairsH1, result.pairVerticesH1, avgEdgeLength, out);
}

// (height, id) order by a stable radix sort of the places on their height keys, digit by digit
// from the lowest: ties keep the id order they start in, so this is the order the comparison
// sort gives. rank_ serves as the second buffer.
void DiagramBuilder::orderVertices() {
  const double* h = heights_.data();
  std::fill(digitCounts_.begin(), digitCounts_.end(), 0);
  for (int id = 0; id < N_; ++id) {
    const uint64_t key = orderKey(h[id]);
    for (int pass = 0; pass < kDigitPasses; ++pass)
      ++digitCounts_[pass * kDigitValues + digitOf(key, pass)];
  }
  // The places in vertex id order, which the stable passes keep among equal heights.
  sorted_ = neighbors_.place;
  for (int pass = 0; pass < kDigitPasses; ++pass) {
    uint32_t* const counts = &digitCounts_[pass * kDigitValues];
    // A digit all keys share moves nothing.
    if (counts[digitOf(orderKey(h[0]), pass)] == static_cast<uint32_t>(N_)) continue;
    uint32_t position = 0;
    for (int digit = 0; digit < kDigitValues; ++digit) {
      const uint32_t count = counts[digit];
      counts[digit] = position;
      position += count;
    }
    for (const int id : sorted_) rank_[counts[digitOf(orderKey(h[id]), pass)]++] = id;
    sorted_.swap(rank_);
  }
  if (h[sorted_.front()] == kUnsetHeight) throw std::runtime_error("Unconnected Graph!");
  for (int p = 0; p < N_; ++p) rank_[sorted_[p]] = p;
}

void DiagramBuilder::pairH0(double epsilon, DiagramResult& result) {
  result.pairsH0.clear();
  result.pairVerticesH0.clear();
  const UnionFind components(table_);
  components.makeSingletons(N_);
  const double* const h = heights_.data();
  const auto height = [h](int place) { return h[place]; };
  const PairSink out{result.pairsH0, result.pairVerticesH0, VertexIds{neighbors_.id.data()}};
  sweepCycles_[sorted_[N_ - 1]] = 0;
  for (int p = N_ - 2; p >= 0; --p) {
    const int v = sorted_[p];
    const int* const neighbors = neighbors_.begin(v);
    const int degree = static_cast<int>(neighbors_.end(v) - neighbors);
    int upCount = 0;
    int merges = 0;
    for (int slot = 0; slot < degree; ++slot) {
      const int a = neighbors[slot];
      isUpSlot_[slot] = rank_[a] > p;
      if (!isUpSlot_[slot]) continue;
      ++upCount;
      if (meetUpNeighbor(v, a, components, height, epsilon, out)) ++merges;
    }
    // Cycles that edges among the up-neighbours explain (the triangles around v) make no pair.
    const int c = upCount - merges - 1;
    sweepCycles_[v] = c > 0 && adjacencyUnionCount(v) != c ? c : 0;
  }
  std::fill(table_.begin(), table_.begin() + N_, kUnsetEntry);
}

// The count depends only on which up-neighbours are adjacent (it is their number less the
// number of groups they form), not on the order the pairs are met in.
int DiagramBuilder::adjacencyUnionCount(int v) {
  if (!neighbors_.hasPairs(v)) return adjacencyUnionCountByLists(v);
  const int degree = static_cast<int>(neighbors_.end(v) - neighbors_.begin(v));
  const UnionFind groups(group_);
  groups.makeSingletons(degree);
  int k = 0;
  const auto* pair = neighbors_.pairs.data() + neighbors_.pairStart[v];
  const auto* const pairsEnd = neighbors_.pairs.data() + neighbors_.pairStart[v + 1];
  for (; pair != pairsEnd; ++pair)
    if (isUpSlot_[(*pair)[0]] && isUpSlot_[(*pair)[1]] && groups.unite((*pair)[0], (*pair)[1]))
      ++k;
  return k;
}

// The same count from the neighbour lists of the up-neighbours, for a vertex without pairs.
int DiagramBuilder::adjacencyUnionCountByLists(int v) {
  const int* const neighbors = neighbors_.begin(v);
  const int degree = static_cast<int>(neighbors_.end(v) - neighbors);
  upOrder_.clear();
  for (int slot = 0; slot < degree; ++slot)
    if (isUpSlot_[slot]) upOrder_.emplace_back(neighbors[slot], slot);
  std::sort(upOrder_.begin(), upOrder_.end());
  const UnionFind groups(group_);
  groups.makeSingletons(degree);
  int k = 0;
  for (const pair<int, int>& l : upOrder_) {
    for (const int* w = neighbors_.begin(l.first); w != neighbors_.end(l.first); ++w) {
      const auto r = std::lower_bound(upOrder_.begin(), upOrder_.end(), pair<int, int>(*w, 0));
      if (r == upOrder_.end() || r->first != *w || r->second <= l.second) continue;
      if (groups.unite(l.second, r->second)) ++k;
    }
  }
  return k;
}

void DiagramBuilder::pairH1(DiagramResult& result) {
  result.pairsH1.clear();
  result.pairVerticesH1.clear();
  for (int i = 0; i + 1 < N_; ++i) {
    const int v = sorted_[i];
    const int c = sweepCycles_[v];
    if (c <= 0) continue;
    up_.clear();
    for (const int* a = neighbors_.begin(v); a != neighbors_.end(v); ++a)
      if (rank_[*a] > i) up_.push_back(*a);
    sweepBranches(i, c, result);
  }
}

// Until the sweep reaches it, the table entry of an up-neighbour holds its branch slot: N + 1 +
// its place in up_ (the first, were it listed twice).
int DiagramBuilder::branchSlotOf(int h) const { return table_[h]; }

void DiagramBuilder::sweepBranches(int i, int c, DiagramResult& result) {
  const int m = static_cast<int>(up_.size());
  for (int q = m; q >= 1; --q) table_[up_[q - 1]] = N_ + q;
  PackedSweepView view{*this};
  const PairSink out{result.pairsH1, result.pairVerticesH1, VertexIds{neighbors_.id.data()}};
  const int last = sweepUpward(view, i, m, c, out);
  for (int n = i; n <= last; ++n) table_[sorted_[n]] = kUnsetEntry;
  for (int q = 1; q <= m; ++q) table_[N_ + q] = kUnsetEntry;
  for (const int a : up_) table_[a] = kUnsetEntry;
}

}  // namespace persistence
