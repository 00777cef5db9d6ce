// Persistence diagrams of the height function of one base point.
//
// The height of a vertex is its normalised geodesic distance from the base point. Every step
// below follows one total order on the vertices, height first and vertex id second, compared
// exactly: the sort, the split into up- and down-neighbours and isSmaller agree on it.
#include "graph.h"
#include "worker_threads.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <memory>
#include <limits>
#include <numeric>

namespace {

// A table entry that no sweep has written.
constexpr int kUnsetEntry = -1;

// Follows a union-find table from x to the index whose entry is itself; writes nothing, so
// the tables keep exactly the links the pairings made.
int findRoot(const vector<int>& table, int x) {
  while (table[x] != x) x = table[x];
  return x;
}

// Points whose persistence lies below 1.1 x the average edge length are noise of the mesh
// resolution. The product is formed at every test, so each comparison sees the same double.
bool isNoise(const pair<double, double>& point, double avgEdgeLength) {
  return kNoiseFactor * avgEdgeLength > std::fabs(point.first - point.second);
}

// The join of the sweep roots x and y met at h through its down-neighbour d, branch slots being
// the indices above N; writes through setEntry(index, value). Returns the new root and whether
// two branches of the swept vertex met, which closes a cycle whose lowest vertex it is.
template <typename SetEntry>
int joinRoots(int x, int y, int d, int h, int N, SetEntry setEntry, bool& closesCycle) {
  const bool xIsSlot = x > N;
  const bool yIsSlot = y > N;
  closesCycle = false;
  if (xIsSlot && yIsSlot) {
    if (x == y) {
      setEntry(h, x);
      return x;
    }
    const int s = std::min(x, y);
    const int t = std::max(x, y);
    setEntry(h, s);
    setEntry(t, s);
    closesCycle = true;
    return s;
  }
  // A component without a slot is absorbed by the branch it meets; of two such components
  // the smaller vertex id stays root.
  int root;
  int absorbed;
  if (xIsSlot) {
    root = x;
    absorbed = y;
  } else if (yIsSlot) {
    root = y;
    absorbed = x;
  } else {
    root = std::min(x, y);
    absorbed = std::max(x, y);
  }
  setEntry(absorbed, root);
  setEntry(d, root);
  setEntry(h, root);
  return root;
}

}  // namespace

bool compareHeight(const pair<int, double>& a, const pair<int, double>& b) {
  if (a.second != b.second) return a.second < b.second;
  return a.first < b.first;
}

bool Graph::isSmaller(int a, int b) {
  const double ha = adjLists[a].height;
  const double hb = adjLists[b].height;
  return ha < hb || (ha == hb && a < b);
}

// ---------------------------------------------------------------------------------------------
// Height function and vertex order
// ---------------------------------------------------------------------------------------------

void Graph::heightFunc(int v) {
  maxHeight = 0;
  const vector<double>& row = shortestDist[baseIndex[v]];
  for (int i = 0; i < vertexNum; ++i) {
    adjLists[i].height = row[i];
    if (row[i] > maxHeight) maxHeight = row[i];
  }
}

void Graph::sortVertices() {
  vector<pair<int, double>> byHeight;
  byHeight.reserve(adjLists.size());
  for (int i = 0; i < static_cast<int>(adjLists.size()); ++i)
    byHeight.emplace_back(i, adjLists[i].height);
  std::sort(byHeight.begin(), byHeight.end(), compareHeight);

  sortedVertices.clear();
  for (const pair<int, double>& entry : byHeight) sortedVertices.push_back(entry.first);
  if (sortedVertices.empty()) return;  // nothing to order, no highest vertex
  // An unset height (-1) sorts below every distance, so one look at the lowest vertex suffices.
  if (adjLists[sortedVertices.front()].height == kUnsetHeight)
    throw std::runtime_error("Unconnected Graph!");
  maxVertex = sortedVertices.back();
}

void Graph::classifyVertices() {
  for (int i = 0; i < static_cast<int>(adjLists.size()); ++i) {
    AdjList& list = adjLists[i];
    list.upNeighbors.clear();
    list.downNeighbors.clear();
    list.mergeCount = 0;
    const double h = list.height;
    for (const Vertex& entry : list.neighbors) {
      const int c = entry.id;
      const double hc = adjLists[c].height;
      if (hc > h || (hc == h && c > i))
        list.upNeighbors.push_back(c);
      else
        list.downNeighbors.push_back(c);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Zero-dimensional pairs
// ---------------------------------------------------------------------------------------------

void Graph::pairingH0() {
  pairsH0.clear();
  pairVerticesH0.clear();
  vector<int>& parent = componentParent;
  parent.resize(adjLists.size());
  std::iota(parent.begin(), parent.end(), 0);

  // Top down: the highest vertex stays a root; a vertex without up-neighbours starts a
  // component; the first up-neighbour's component takes v in, every further one that is
  // still apart is a merge at v.
  for (int p = static_cast<int>(sortedVertices.size()) - 2; p >= 0; --p) {
    const int v = sortedVertices[p];
    for (const int a : adjLists[v].upNeighbors) {
      const int u = findRoot(parent, a);
      if (parent[v] == v) {
        parent[v] = u;
        continue;
      }
      const int w = findRoot(parent, v);
      if (u == w) continue;
      ++adjLists[v].mergeCount;
      // Elder rule. The strict test comes first; within epsilon the greater id survives,
      // u being always the root reached from the up-neighbour and w the one reached from v.
      const double hu = adjLists[u].height;
      const double hw = adjLists[w].height;
      const bool uSurvives = hu > hw || (std::fabs(hu - hw) < epsilon && u > w);
      const double hv = adjLists[v].height;
      if (uSurvives) {
        pairsH0.emplace_back(hv, hw);
        pairVerticesH0.emplace_back(v, w);
        parent[v] = u;
        parent[w] = u;
      } else {
        pairsH0.emplace_back(hv, hu);
        pairVerticesH0.emplace_back(v, u);
        parent[u] = w;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// One-dimensional pairs
// ---------------------------------------------------------------------------------------------

int Graph::cycleCount(int v) {
  const AdjList& list = adjLists[v];
  return static_cast<int>(list.upNeighbors.size()) - list.mergeCount - 1;
}

int Graph::adjacencyUnionCount(int v) {
  const vector<int>& up = adjLists[v].upNeighbors;
  const int m = static_cast<int>(up.size());
  vector<int>& group = upNeighborGroup;  // by position in up
  group.resize(m);
  std::iota(group.begin(), group.end(), 0);
  int k = 0;
  for (int l = 0; l < m; ++l) {
    for (int r = l + 1; r < m; ++r) {
      if (!isNeighbor(up[l], up[r])) continue;
      const int gl = findRoot(group, l);
      const int gr = findRoot(group, r);
      if (gl == gr) continue;
      group[gr] = gl;
      ++k;
    }
  }
  return k;
}

void Graph::setSweepEntry(int index, int value) {
  if (sweepTable[index] == kUnsetEntry) sweepWritten.push_back(index);
  sweepTable[index] = value;
}

int Graph::sweepEntryOf(int d, int h, int v) { return d == v ? branchSlot[h] : d; }

int Graph::joinSweepRoots(int x, int y, int d, int h, int v, int& c) {
  const int N = static_cast<int>(sortedVertices.size());
  bool closesCycle = false;
  const int root = joinRoots(
      x, y, d, h, N, [this](int index, int value) { setSweepEntry(index, value); }, closesCycle);
  if (closesCycle) {
    pairsH1.emplace_back(adjLists[v].height, adjLists[h].height);
    pairVerticesH1.emplace_back(v, h);
    --c;
  }
  return root;
}

void Graph::sweepBranches(int i, int c) {
  const int N = static_cast<int>(sortedVertices.size());
  const int v = sortedVertices[i];
  const vector<int>& up = adjLists[v].upNeighbors;
  const int m = static_cast<int>(up.size());

  // Tables sized once and reset entry by entry, so a sweep costs what it visits, not N.
  const size_t tableSize = static_cast<size_t>(N) + m + 1;
  if (sweepTable.size() < tableSize) sweepTable.resize(tableSize, kUnsetEntry);
  if (branchSlot.size() < static_cast<size_t>(N)) branchSlot.resize(N, kUnsetEntry);
  // v splits into m copies, one branch slot per upward edge; the q-th up-neighbour owns N+q.
  setSweepEntry(v, v);
  for (int q = 1; q <= m; ++q) {
    setSweepEntry(N + q, N + q);
    branchSlot[up[q - 1]] = N + q;
  }

  for (int n = i + 1; n < N && c > 0; ++n) {
    const int h = sortedVertices[n];
    const vector<int>& down = adjLists[h].downNeighbors;
    // Down-neighbours below v lie outside the swept part and are passed over.
    size_t j = 0;
    while (j < down.size() && isSmaller(down[j], v)) ++j;
    if (j == down.size()) {
      setSweepEntry(h, h);
      continue;
    }
    int x = findRoot(sweepTable, sweepEntryOf(down[j], h, v));
    setSweepEntry(h, x);
    for (++j; j < down.size() && c > 0; ++j) {
      const int d = down[j];
      if (isSmaller(d, v)) continue;
      const int y = findRoot(sweepTable, sweepEntryOf(d, h, v));
      x = joinSweepRoots(x, y, d, h, v, c);
    }
  }

  for (const int index : sweepWritten) sweepTable[index] = kUnsetEntry;
  sweepWritten.clear();
  for (const int a : up) branchSlot[a] = kUnsetEntry;
}

void Graph::pairingH1() {
  pairsH1.clear();
  pairVerticesH1.clear();
  const int N = static_cast<int>(sortedVertices.size());
  for (int i = 0; i + 1 < N; ++i) {
    const int v = sortedVertices[i];
    const int c = cycleCount(v);
    if (c <= 0) continue;
    // Cycles that edges among the up-neighbours explain (the triangles around v) make no pair.
    if (adjacencyUnionCount(v) == c) continue;
    sweepBranches(i, c);
  }
}

// ---------------------------------------------------------------------------------------------
// Diagram assembly
// ---------------------------------------------------------------------------------------------

void Graph::appendPersistentPairs(const vector<pair<double, double>>& pairs,
                                  const vector<pair<int, int>>& vertices) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (isNoise(pairs[i], avgEdgeLength)) continue;
    diagram.push_back(pairs[i]);
    diagramVertices.push_back(vertices[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// Diagrams from packed tables
// ---------------------------------------------------------------------------------------------
//
// The same pairings as the steps above, in the same order and with the same arithmetic, read
// from a packed copy of the neighbour lists and the vertex ranks. The up-neighbours of v are its
// neighbours of higher rank, in neighbour order, exactly the list classifyVertices makes, so
// they are filtered where they are needed instead of being stored. Union-find lookups compress
// the paths they walk: a root is still the root the links made, and only roots are read.

namespace {

// Limits of the table of neighbour pairs: slots are 16-bit, and a graph whose triangles are far
// more than its edges (no mesh) is left to the count by neighbour lists, which needs no table.
constexpr int kMaxPairedDegree = std::numeric_limits<uint16_t>::max();
constexpr size_t kMaxNeighborPairsPerEdgeEnd = 8;
constexpr size_t kBasePointsPerBuilder = 8;

// Every vertex's neighbour ids in insertion order, one array for the whole graph; and for each
// vertex the pairs of its neighbour slots s < t whose neighbours are adjacent (the neighbour in
// slot t is on the list of the one in slot s), the edges isNeighbor finds between them.
struct NeighborTable {
  explicit NeighborTable(const vector<AdjList>& adjLists) : start(adjLists.size() + 1, 0) {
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
  void findNeighborPairs() {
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
};

// Follows a union-find table from x to its root and points every entry on the way at it.
int compressToRoot(vector<int>& table, int x) {
  int root = x;
  while (table[root] != root) root = table[root];
  while (table[x] != root) {
    const int next = table[x];
    table[x] = root;
    x = next;
  }
  return root;
}

// The result of one base point, as computeDiagram leaves it on the graph.
struct DiagramResult {
  Diagram diagram;
  DiagramVertices vertices;
  int numH0 = 0;
  double maxHeight = 0.0;
  int maxVertex = 0;
  vector<pair<double, double>> pairsH0;
  vector<pair<int, int>> pairVerticesH0;
  vector<pair<double, double>> pairsH1;
  vector<pair<int, int>> pairVerticesH1;
};

// One thread's tables for the diagrams of one graph, sized once: each base point costs one
// sort, O(E) and the sweeps, and allocates nothing per vertex.
//
// Whether a vertex needs a sweep depends only on its merges and on which of its neighbours lie
// above it, both known when pairH0 passes it, so pairH0 decides it there and records the cycle
// count of the sweep, or 0 for none.
class DiagramBuilder {
 public:
  explicit DiagramBuilder(const NeighborTable& neighbors)
      : neighbors_(neighbors),
        N_(neighbors.vertexCount()),
        sorted_(N_),
        rank_(N_),
        table_(static_cast<size_t>(N_) + neighbors.maxDegree + 1, kUnsetEntry),
        sweepCycles_(N_),
        isUpSlot_(neighbors.maxDegree),
        group_(neighbors.maxDegree),
        digitCounts_(static_cast<size_t>(kDigitPasses) * kDigitValues) {}

  // The diagram of base point v whose heights are `heights`.
  void build(int v, const vector<double>& heights, double epsilon, double avgEdgeLength,
             DiagramResult& result);

 private:
  static constexpr int kDigitBits = 11;
  static constexpr int kDigitValues = 1 << kDigitBits;
  static constexpr int kDigitPasses = (64 + kDigitBits - 1) / kDigitBits;
  static int digitOf(uint64_t key, int pass) {
    return static_cast<int>((key >> (pass * kDigitBits)) & (kDigitValues - 1));
  }
  void orderVertices();
  void pairH0(double epsilon, DiagramResult& result);
  void pairH1(DiagramResult& result);
  int adjacencyUnionCount(int v);
  int adjacencyUnionCountByLists(int v);
  int unite(int l, int r);
  void sweepBranches(int i, int c, DiagramResult& result);
  int joinSweepRoots(int x, int y, int d, int h, int v, int& c, DiagramResult& result);
  int branchSlotOf(int h) const;

  const NeighborTable& neighbors_;
  const int N_;
  const double* heights_ = nullptr;
  vector<int> sorted_;  // ascending (height, id)
  vector<int> rank_;    // position in sorted_, per vertex id
  // pairH0's union-find over vertex ids, then the sweeps' table: vertex ids 0..N-1, branch
  // slots N+1..N+m; between sweeps every entry holds kUnsetEntry.
  vector<int> table_;
  vector<int> sweepCycles_;  // per vertex id: the cycles its sweep must close, 0: no sweep
  vector<char> isUpSlot_;    // per neighbour slot of the vertex pairH0 is at: above it
  vector<int> group_;        // adjacencyUnionCount's union-find over neighbour slots
  vector<int> up_;           // the up-neighbours of the vertex being swept
  vector<pair<int, int>> upOrder_;  // adjacencyUnionCountByLists: (id, slot) of up-neighbours
  vector<uint32_t> digitCounts_;    // orderVertices: per pass, keys per digit value
};

void DiagramBuilder::build(int v, const vector<double>& heights, double epsilon,
                           double avgEdgeLength, DiagramResult& result) {
  heights_ = heights.data();
  result.maxHeight = 0;
  for (int i = 0; i < N_; ++i)
    if (heights_[i] > result.maxHeight) result.maxHeight = heights_[i];
  orderVertices();
  result.maxVertex = sorted_.back();
  pairH0(epsilon, result);
  pairH1(result);

  result.diagram.clear();
  result.vertices.clear();
  const auto appendPersistent = [&](const vector<pair<double, double>>& pairs,
                                    const vector<pair<int, int>>& vertices) {
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (isNoise(pairs[i], avgEdgeLength)) continue;
      result.diagram.push_back(pairs[i]);
      result.vertices.push_back(vertices[i]);
    }
  };
  appendPersistent(result.pairsH0, result.pairVerticesH0);
  result.diagram.emplace_back(0.0, result.maxHeight);
  result.vertices.emplace_back(v, result.maxVertex);
  result.numH0 = static_cast<int>(result.diagram.size());
  appendPersistent(result.pairsH1, result.pairVerticesH1);
}

// A key whose unsigned order is the order of the heights: the sign bit flipped for heights
// of 0 or more, every bit for negative ones (an unset -1). -0 is taken as 0, which it equals.
uint64_t orderKey(double height) {
  if (height == 0.0) height = 0.0;
  uint64_t bits;
  std::memcpy(&bits, &height, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

// (height, id) order by a stable radix sort of the ids on their height keys, digit by digit
// from the lowest: ties keep the id order they start in, so this is the order the comparison
// sort gives. rank_ serves as the second buffer.
void DiagramBuilder::orderVertices() {
  const double* h = heights_;
  std::fill(digitCounts_.begin(), digitCounts_.end(), 0);
  for (int id = 0; id < N_; ++id) {
    const uint64_t key = orderKey(h[id]);
    for (int pass = 0; pass < kDigitPasses; ++pass)
      ++digitCounts_[pass * kDigitValues + digitOf(key, pass)];
  }
  std::iota(sorted_.begin(), sorted_.end(), 0);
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
  vector<int>& parent = table_;
  std::iota(parent.begin(), parent.begin() + N_, 0);
  const double* h = heights_;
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
      const int u = compressToRoot(parent, a);
      if (parent[v] == v) {
        parent[v] = u;
        continue;
      }
      const int w = compressToRoot(parent, v);
      if (u == w) continue;
      ++merges;
      const double hu = h[u];
      const double hw = h[w];
      const bool uSurvives = hu > hw || (std::fabs(hu - hw) < epsilon && u > w);
      const double hv = h[v];
      if (uSurvives) {
        result.pairsH0.emplace_back(hv, hw);
        result.pairVerticesH0.emplace_back(v, w);
        parent[v] = u;
        parent[w] = u;
      } else {
        result.pairsH0.emplace_back(hv, hu);
        result.pairVerticesH0.emplace_back(v, u);
        parent[u] = w;
      }
    }
    // Cycles that edges among the up-neighbours explain (the triangles around v) make no pair.
    const int c = upCount - merges - 1;
    sweepCycles_[v] = c > 0 && adjacencyUnionCount(v) != c ? c : 0;
  }
  std::fill(parent.begin(), parent.begin() + N_, kUnsetEntry);
}

int DiagramBuilder::unite(int l, int r) {
  const int gl = compressToRoot(group_, l);
  const int gr = compressToRoot(group_, r);
  if (gl == gr) return 0;
  group_[gr] = gl;
  return 1;
}

// The count depends only on which up-neighbours are adjacent (it is their number less the
// number of groups they form), not on the order the pairs are met in.
int DiagramBuilder::adjacencyUnionCount(int v) {
  if (!neighbors_.hasPairs()) return adjacencyUnionCountByLists(v);
  const int degree = static_cast<int>(neighbors_.end(v) - neighbors_.begin(v));
  std::iota(group_.begin(), group_.begin() + degree, 0);
  int k = 0;
  const auto* pair = neighbors_.pairs.data() + neighbors_.pairStart[v];
  const auto* const pairsEnd = neighbors_.pairs.data() + neighbors_.pairStart[v + 1];
  for (; pair != pairsEnd; ++pair)
    if (isUpSlot_[(*pair)[0]] && isUpSlot_[(*pair)[1]]) k += unite((*pair)[0], (*pair)[1]);
  return k;
}

// The same count from the neighbour lists of the up-neighbours, for a graph without the table.
int DiagramBuilder::adjacencyUnionCountByLists(int v) {
  const int* const neighbors = neighbors_.begin(v);
  const int degree = static_cast<int>(neighbors_.end(v) - neighbors);
  upOrder_.clear();
  for (int slot = 0; slot < degree; ++slot)
    if (isUpSlot_[slot]) upOrder_.emplace_back(neighbors[slot], slot);
  std::sort(upOrder_.begin(), upOrder_.end());
  std::iota(group_.begin(), group_.begin() + degree, 0);
  int k = 0;
  for (const pair<int, int>& l : upOrder_) {
    for (const int* w = neighbors_.begin(l.first); w != neighbors_.end(l.first); ++w) {
      const auto r = std::lower_bound(upOrder_.begin(), upOrder_.end(), pair<int, int>(*w, 0));
      if (r == upOrder_.end() || r->first != *w || r->second <= l.second) continue;
      k += unite(l.second, r->second);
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

int DiagramBuilder::joinSweepRoots(int x, int y, int d, int h, int v, int& c,
                                   DiagramResult& result) {
  bool closesCycle = false;
  const int root = joinRoots(
      x, y, d, h, N_, [this](int index, int value) { table_[index] = value; }, closesCycle);
  if (closesCycle) {
    result.pairsH1.emplace_back(heights_[v], heights_[h]);
    result.pairVerticesH1.emplace_back(v, h);
    --c;
  }
  return root;
}

// The branch slot of the up-neighbour h of the vertex being swept: N + 1 + its place in up_.
int DiagramBuilder::branchSlotOf(int h) const {
  const auto at = std::find(up_.begin(), up_.end(), h);
  return N_ + 1 + static_cast<int>(at - up_.begin());
}

// Every entry a sweep writes belongs to v, to a branch slot or to a vertex it passed (a root
// or a down-neighbour met there), so the reset walks exactly those.
void DiagramBuilder::sweepBranches(int i, int c, DiagramResult& result) {
  const int v = sorted_[i];
  const int m = static_cast<int>(up_.size());
  table_[v] = v;
  for (int q = 1; q <= m; ++q) table_[N_ + q] = N_ + q;
  int last = i;
  for (int n = i + 1; n < N_ && c > 0; ++n) {
    last = n;
    const int h = sorted_[n];
    // Down-neighbours of h (rank below n) that are not below v (rank i or more), in order.
    const int* d = neighbors_.begin(h);
    const int* const dEnd = neighbors_.end(h);
    const auto isSwept = [&](int u) { return rank_[u] < n && rank_[u] >= i; };
    while (d != dEnd && !isSwept(*d)) ++d;
    if (d == dEnd) {
      table_[h] = h;
      continue;
    }
    // v stands for the branch that leaves it towards h.
    const auto entryOf = [&](int u) { return u == v ? branchSlotOf(h) : u; };
    int x = compressToRoot(table_, entryOf(*d));
    table_[h] = x;
    for (++d; d != dEnd && c > 0; ++d) {
      if (!isSwept(*d)) continue;
      const int y = compressToRoot(table_, entryOf(*d));
      x = joinSweepRoots(x, y, *d, h, v, c, result);
    }
  }
  for (int n = i; n <= last; ++n) table_[sorted_[n]] = kUnsetEntry;
  for (int q = 1; q <= m; ++q) table_[N_ + q] = kUnsetEntry;
}

}  // namespace

// The packed tables computeDiagram keeps between calls.
struct DiagramTables {
  explicit DiagramTables(const vector<AdjList>& adjLists)
      : neighbors(adjLists), builder(neighbors) {}
  NeighborTable neighbors;
  DiagramBuilder builder;
  DiagramResult result;
};

DiagramTablesSlot::DiagramTablesSlot() = default;
DiagramTablesSlot::~DiagramTablesSlot() = default;
DiagramTablesSlot::DiagramTablesSlot(const DiagramTablesSlot&) {}
DiagramTablesSlot& DiagramTablesSlot::operator=(const DiagramTablesSlot&) {
  tables_.reset();
  return *this;
}
DiagramTablesSlot::DiagramTablesSlot(DiagramTablesSlot&&) noexcept = default;
DiagramTablesSlot& DiagramTablesSlot::operator=(DiagramTablesSlot&&) noexcept = default;
void DiagramTablesSlot::clear() { tables_.reset(); }
void DiagramTablesSlot::set(std::unique_ptr<DiagramTables> tables) { tables_ = std::move(tables); }

void Graph::computeDiagram(int v) {
  curBase = v;
  if (!diagramTables.get()) diagramTables.set(std::make_unique<DiagramTables>(adjLists));
  DiagramTables& tables = *diagramTables.get();
  DiagramResult& result = tables.result;
  tables.builder.build(v, shortestDist[baseIndex[v]], epsilon, avgEdgeLength, result);
  maxHeight = result.maxHeight;
  maxVertex = result.maxVertex;
  pairsH0 = result.pairsH0;
  pairVerticesH0 = result.pairVerticesH0;
  pairsH1 = result.pairsH1;
  pairVerticesH1 = result.pairVerticesH1;
  diagram = result.diagram;
  diagramVertices = result.vertices;
  numH0 = result.numH0;
}

void Graph::appendAllDiagrams(vector<Diagram>& diagrams, vector<DiagramVertices>& vertices,
                              vector<int>& numH0s, ProgressObserver* observer, long long& done) {
  const size_t count = basePoints.size();
  const NeighborTable neighbors(adjLists);
  // A builder's tables take about two distance rows; with one thread per kBasePointsPerBuilder
  // base points at most, all of them stay within a quarter of the rows they read.
  const size_t builderLimit = std::max<size_t>(1, count / kBasePointsPerBuilder);
  const int threads = workersFor(std::min(count, builderLimit), workerThreadCount());
  vector<std::unique_ptr<DiagramBuilder>> builders(threads);
  vector<DiagramResult> results(count);
  const long long before = done;
  runTasks(
      count, threads,
      [&](int worker, size_t r) {
        if (!builders[worker]) builders[worker] = std::make_unique<DiagramBuilder>(neighbors);
        const int v = basePoints[r];
        DiagramResult& result = results[r];
        builders[worker]->build(v, shortestDist[baseIndex[v]], epsilon, avgEdgeLength, result);
        // Only the diagram is kept: the pair lists go with the working state.
        vector<pair<double, double>>().swap(result.pairsH0);
        vector<pair<int, int>>().swap(result.pairVerticesH0);
        vector<pair<double, double>>().swap(result.pairsH1);
        vector<pair<int, int>>().swap(result.pairVerticesH1);
      },
      [&](size_t finished) {
        if (observer) observer->advanced(before + static_cast<long long>(finished));
      });
  builders.clear();
  for (DiagramResult& result : results) {
    diagrams.push_back(std::move(result.diagram));
    vertices.push_back(std::move(result.vertices));
    numH0s.push_back(result.numH0);
  }
  done = before + static_cast<long long>(count);
}
