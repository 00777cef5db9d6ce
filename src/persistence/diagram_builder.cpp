// The diagram of one base point from packed tables: the vertex order by buckets of heights (a
// radix sort where the heights are not all finite), the neighbour lists copied by rank, then
// the pairings of persistence_kernel.h over them.
//
// Union-find lookups compress the paths they walk: a root is still the root the links made, and
// only roots are read.
#include "varnholt/persistence/diagram_builder.h"

#include "varnholt/persistence/persistence_kernel.h"
#include "varnholt/persistence/union_find.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace varnholt {

using std::pair;
using std::vector;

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

// sweepCycles_ of a vertex whose adjacency union count is left to pairH0: it has no pairs.
constexpr int kCountByLists = -1;

// How many vertices ahead rankNeighbors asks for the neighbour lists it is about to copy: about
// one memory latency's worth of copying.
constexpr int kFetchAhead = 16;

}  // namespace

// sweepBranches' view: the neighbour lists by rank and the builder's table.
struct RankSweepView {
  DiagramBuilder& b;
  int vertexCount() const { return b.N_; }
  int vertexAt(int rank) const { return rank; }
  double height(int rank) const { return b.heightOfRank(rank); }
  const int* downBegin(int h) const { return b.neighborsBegin(h); }
  const int* downEnd(int h) const { return b.upBegin(h); }
  // Down-neighbours of h (rank below n, as all on its list are) not below v (rank i or more).
  bool isSwept(int u, int /*n*/, int i) const { return u >= i; }
  // Until the sweep reaches it, the table entry of an up-neighbour holds its branch slot: N + 1
  // + its place among v's up-neighbours (the first, were it listed twice).
  int branchSlotOf(int h) const { return b.table_[h]; }
  int find(int index) const { return UnionFind(b.table_).find(index); }
  void set(int index, int value) const { b.table_[index] = value; }
};

DiagramBuilder::DiagramBuilder(const NeighborTable& neighbors)
    : neighbors_(neighbors),
      N_(neighbors.vertexCount()),
      idOfRank_(N_),
      rankedStart_(static_cast<size_t>(N_) + 1),
      rankedUp_(N_),
      rankedIds_(neighbors.ids.size()),
      table_(static_cast<size_t>(N_) + neighbors.maxDegree + 1, kUnsetEntry),
      sweepCycles_(N_),
      isUpSlot_(neighbors.maxDegree),
      group_(neighbors.maxDegree),
      upRanks_(neighbors.maxDegree),
      bucketEnd_(N_ / kVerticesPerBucket + 1),
      digitCounts_(static_cast<size_t>(kDigitPasses) * kDigitValues) {}

void DiagramBuilder::build(int v, const vector<double>& heights, double epsilon,
                           double avgEdgeLength, DiagramResult& result) {
  result.maxHeight = 0;
  for (int i = 0; i < N_; ++i)
    if (heights[i] > result.maxHeight) result.maxHeight = heights[i];
  heights_ = heights.data();
  orderVertices();
  result.maxVertex = idOfRank_.back();
  rankNeighbors();
  pairH0(epsilon, result);
  pairH1(result);

  result.diagram.clear();
  result.vertices.clear();
  const PairSink out{result.diagram, result.vertices};
  appendPersistentPairs(result.pairsH0, result.pairVerticesH0, avgEdgeLength, out);
  result.diagram.emplace_back(0.0, result.maxHeight);
  result.vertices.emplace_back(v, result.maxVertex);
  result.numH0 = static_cast<int>(result.diagram.size());
  appendPersistentPairs(result.pairsH1, result.pairVerticesH1, avgEdgeLength, out);
}

// (height, id) order: the heights are spread over buckets by their distance from the lowest,
// and each bucket is sorted on its own. A bucket's heights all lie below the next bucket's, since
// subtracting, scaling and rounding down never reverse the order of two numbers, and equal
// heights share a bucket. The ids enter every bucket in ascending order, which a stable sort
// keeps among equal heights. Heights that are not all finite numbers go to sortByDigits.
//
// Also lays out the place of each rank's vertex in the neighbour table, for rankNeighbors.
void DiagramBuilder::orderVertices() {
  const double* const h = heights_;
  double lowest = h[0];
  double highest = h[0];
  bool finite = true;
  for (int id = 0; id < N_; ++id) {
    lowest = std::min(lowest, h[id]);
    highest = std::max(highest, h[id]);
    finite = finite && std::isfinite(h[id]);
  }
  const int buckets = static_cast<int>(bucketEnd_.size());
  const double spread = highest - lowest;
  const double scale = spread > 0 ? buckets / spread : 0.0;
  if (!finite || !std::isfinite(spread) || !std::isfinite(scale)) {
    sortByDigits();
    return;
  }
  int* const bucketOf = table_.data();
  std::fill(bucketEnd_.begin(), bucketEnd_.end(), 0);
  for (int id = 0; id < N_; ++id) {
    bucketOf[id] = std::min(buckets - 1, static_cast<int>((h[id] - lowest) * scale));
    ++bucketEnd_[bucketOf[id]];
  }
  uint32_t position = 0;
  for (uint32_t& end : bucketEnd_) {
    const uint32_t count = end;
    end = position;  // the bucket's start, until the ids are dealt
    position += count;
  }
  const int* const placeOf = neighbors_.place.data();
  int* const placeOfRank = rankedStart_.data();
  for (int id = 0; id < N_; ++id) {
    const uint32_t rank = bucketEnd_[bucketOf[id]]++;
    idOfRank_[rank] = id;
    placeOfRank[rank] = placeOf[id];
  }
  uint32_t begin = 0;
  for (const uint32_t end : bucketEnd_) {
    if (end - begin > 1) sortBucket(begin, end);
    begin = end;
  }
  if (heightOfRank(0) == kUnsetHeight) throw std::runtime_error("Unconnected Graph!");
}

// Sorts the ranks begin..end - 1 by height, keeping the order of the ids among equal heights.
void DiagramBuilder::sortBucket(uint32_t begin, uint32_t end) {
  int* const placeOfRank = rankedStart_.data();
  bucket_.clear();
  for (uint32_t rank = begin; rank < end; ++rank)
    bucket_.push_back({heights_[idOfRank_[rank]], idOfRank_[rank], placeOfRank[rank]});
  if (bucket_.size() <= kInsertionSortedBucket) {
    // Moving an entry only past higher ones keeps the ids in order among equal heights.
    for (size_t j = 1; j < bucket_.size(); ++j) {
      const RankedVertex entry = bucket_[j];
      size_t k = j;
      for (; k > 0 && entry.height < bucket_[k - 1].height; --k) bucket_[k] = bucket_[k - 1];
      bucket_[k] = entry;
    }
  } else {
    std::sort(bucket_.begin(), bucket_.end(), [](const RankedVertex& a, const RankedVertex& b) {
      return a.height < b.height || (a.height == b.height && a.id < b.id);
    });
  }
  for (uint32_t rank = begin; rank < end; ++rank) {
    idOfRank_[rank] = bucket_[rank - begin].id;
    placeOfRank[rank] = bucket_[rank - begin].place;
  }
}

// (height, id) order by a stable radix sort of the ids on their height keys, digit by digit
// from the lowest: ties keep the id order they start in, so this is the order the comparison
// sort gives. table_ serves as the second buffer.
void DiagramBuilder::sortByDigits() {
  const double* const h = heights_;
  std::fill(digitCounts_.begin(), digitCounts_.end(), 0);
  for (int id = 0; id < N_; ++id) {
    const uint64_t key = orderKey(h[id]);
    for (int pass = 0; pass < kDigitPasses; ++pass)
      ++digitCounts_[pass * kDigitValues + digitOf(key, pass)];
  }
  int* from = idOfRank_.data();
  int* to = table_.data();
  std::iota(from, from + N_, 0);
  const uint64_t firstKey = orderKey(h[0]);
  for (int pass = 0; pass < kDigitPasses; ++pass) {
    uint32_t* const counts = &digitCounts_[pass * kDigitValues];
    // A digit all keys share moves nothing.
    if (counts[digitOf(firstKey, pass)] == static_cast<uint32_t>(N_)) continue;
    uint32_t position = 0;
    for (int digit = 0; digit < kDigitValues; ++digit) {
      const uint32_t count = counts[digit];
      counts[digit] = position;
      position += count;
    }
    for (int j = 0; j < N_; ++j) to[counts[digitOf(orderKey(h[from[j]]), pass)]++] = from[j];
    std::swap(from, to);
  }
  if (from != idOfRank_.data()) std::copy(from, from + N_, idOfRank_.data());
  const int* const placeOf = neighbors_.place.data();
  for (int p = 0; p < N_; ++p) rankedStart_[p] = placeOf[idOfRank_[p]];
  if (heightOfRank(0) == kUnsetHeight) throw std::runtime_error("Unconnected Graph!");
}

// Copies every vertex's neighbour list, in rank order, with its neighbours' ranks; counts the
// edges among the up-neighbours of each vertex that has two or more, while its slots are at hand.
// The vertices come in height order, scattered through the neighbour table, so the table's
// entries are fetched a few vertices ahead: first the starts of a vertex's lists, then the lists.
void DiagramBuilder::rankNeighbors() {
  int* const rankOf = table_.data();
  // Until its list is copied, the start of rank p holds the place of its vertex.
  const int* const placeOfRank = rankedStart_.data();
  for (int p = 0; p < N_; ++p) rankOf[placeOfRank[p]] = p;
  const int* const start = neighbors_.start.data();
  const int* const ids = neighbors_.ids.data();
  const bool hasPairs = !neighbors_.pairStart.empty();
  const uint32_t* const pairStart = neighbors_.pairStart.data();
  const auto* const pairs = neighbors_.pairs.data();
  int* out = rankedIds_.data();
  for (int p = 0; p < N_; ++p) {
    if (p + 2 * kFetchAhead < N_) {
      __builtin_prefetch(start + placeOfRank[p + 2 * kFetchAhead]);
      if (hasPairs) __builtin_prefetch(pairStart + placeOfRank[p + 2 * kFetchAhead]);
    }
    if (p + kFetchAhead < N_) {
      const int ahead = placeOfRank[p + kFetchAhead];
      __builtin_prefetch(ids + start[ahead]);
      if (hasPairs) __builtin_prefetch(pairs + pairStart[ahead]);
    }
    const int v = placeOfRank[p];
    rankedStart_[p] = static_cast<int>(out - rankedIds_.data());
    const int* const neighbors = neighbors_.begin(v);
    const int degree = neighbors_.degree(v);
    int upCount = 0;
    int downCount = 0;
    for (int slot = 0; slot < degree; ++slot) {
      const int rank = rankOf[neighbors[slot]];
      const bool isUp = rank > p;
      isUpSlot_[slot] = isUp;
      out[downCount] = rank;
      upRanks_[upCount] = rank;
      downCount += !isUp;
      upCount += isUp;
    }
    std::copy(upRanks_.begin(), upRanks_.begin() + upCount, out + downCount);
    rankedUp_[p] = rankedStart_[p] + downCount;
    out += degree;
    if (upCount < 2)
      sweepCycles_[p] = 0;
    else
      sweepCycles_[p] =
          neighbors_.hasPairs(v) ? adjacencyUnionCount(v, upCount == degree) : kCountByLists;
  }
  rankedStart_[N_] = static_cast<int>(out - rankedIds_.data());
}

void DiagramBuilder::pairH0(double epsilon, DiagramResult& result) {
  result.pairsH0.clear();
  result.pairVerticesH0.clear();
  const UnionFind components(table_);
  components.makeSingletons(N_);
  const auto height = [this](int rank) { return heightOfRank(rank); };
  const PairSink out{result.pairsH0, result.pairVerticesH0, VertexIds{idOfRank_.data()}};
  sweepCycles_[N_ - 1] = 0;
  for (int p = N_ - 2; p >= 0; --p) {
    int upCount = 0;
    int merges = 0;
    for (const int* a = upBegin(p); a != neighborsEnd(p); ++a) {
      ++upCount;
      if (meetUpNeighbor(p, *a, components, height, epsilon, out)) ++merges;
    }
    // Cycles that edges among the up-neighbours explain (the triangles around v) make no pair.
    const int c = upCount - merges - 1;
    int sweep = 0;
    if (c > 0) {
      const int k = sweepCycles_[p] == kCountByLists ? adjacencyUnionCountByLists(p)
                                                      : sweepCycles_[p];
      if (k != c) sweep = c;
    }
    sweepCycles_[p] = sweep;
  }
  std::fill(table_.begin(), table_.begin() + N_, kUnsetEntry);
}

// The count depends only on which up-neighbours are adjacent (it is their number less the
// number of groups they form), not on the order the pairs are met in. isUpSlot_ holds the
// vertex's slots.
int DiagramBuilder::adjacencyUnionCount(int place, bool allUp) {
  const auto* pair = neighbors_.pairs.data() + neighbors_.pairStart[place];
  const auto* const pairsEnd = neighbors_.pairs.data() + neighbors_.pairStart[place + 1];
  using PairShape = NeighborTable::PairShape;
  const PairShape shape = neighbors_.pairShapes[place];
  if (shape != PairShape::Other) {
    // Pairs that close no cycle among the up-neighbours each join two groups: all but one of
    // a cycle's when every slot is up.
    int upPairs = 0;
    for (; pair != pairsEnd; ++pair) upPairs += isUpSlot_[(*pair)[0]] & isUpSlot_[(*pair)[1]];
    return shape == PairShape::Cycle && allUp ? upPairs - 1 : upPairs;
  }
  const UnionFind groups(group_);
  groups.makeSingletons(neighbors_.degree(place));
  int k = 0;
  for (; pair != pairsEnd; ++pair)
    if (isUpSlot_[(*pair)[0]] && isUpSlot_[(*pair)[1]] && groups.unite((*pair)[0], (*pair)[1]))
      ++k;
  return k;
}

// The same count from the neighbour lists of the up-neighbours of rank p, for a vertex without
// pairs.
int DiagramBuilder::adjacencyUnionCountByLists(int p) {
  const int* const up = upBegin(p);
  const int upCount = static_cast<int>(neighborsEnd(p) - up);
  upOrder_.clear();
  for (int slot = 0; slot < upCount; ++slot) upOrder_.emplace_back(up[slot], slot);
  std::sort(upOrder_.begin(), upOrder_.end());
  const UnionFind groups(group_);
  groups.makeSingletons(upCount);
  int k = 0;
  for (const pair<int, int>& l : upOrder_) {
    for (const int* w = neighborsBegin(l.first); w != neighborsEnd(l.first); ++w) {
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
  for (int i = 0; i + 1 < N_; ++i)
    if (sweepCycles_[i] > 0) sweepBranches(i, sweepCycles_[i], result);
}

void DiagramBuilder::sweepBranches(int i, int c, DiagramResult& result) {
  const int* const up = upBegin(i);
  const int m = static_cast<int>(neighborsEnd(i) - up);
  for (int q = m; q >= 1; --q) table_[up[q - 1]] = N_ + q;
  RankSweepView view{*this};
  const PairSink out{result.pairsH1, result.pairVerticesH1, VertexIds{idOfRank_.data()}};
  const int last = sweepUpward(view, i, m, c, out);
  std::fill(table_.begin() + i, table_.begin() + last + 1, kUnsetEntry);
  for (int q = 1; q <= m; ++q) table_[N_ + q] = kUnsetEntry;
  for (int q = 0; q < m; ++q) table_[up[q]] = kUnsetEntry;
}

}  // namespace persistence

}  // namespace varnholt
