// Persistence diagrams of the height function of one base point, step by step on the graph's
// own fields: heights, the vertex order, the neighbour classes, then the pairings.
//
// The height of a vertex is its normalised geodesic distance from the base point. Every step
// below follows one total order on the vertices, height first and vertex id second, compared
// exactly: the sort, the split into up- and down-neighbours and isSmaller agree on it.
#include "varnholt/store/graph.h"
#include "varnholt/persistence/persistence_kernel.h"
#include "varnholt/persistence/union_find.h"
#include "varnholt/persistence/persistence.h"

#include <algorithm>

namespace varnholt {

using std::pair;
using std::vector;

using persistence::kUnsetEntry;
using persistence::PairSink;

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
  const UnionFind components(componentParent);
  components.makeSingletons(adjLists.size());
  const auto height = [this](int id) { return adjLists[id].height; };
  const PairSink out{pairsH0, pairVerticesH0};

  // Top down: the highest vertex stays a root; a vertex without up-neighbours starts a
  // component; the first up-neighbour's component takes v in, every further one that is
  // still apart is a merge at v.
  for (int p = static_cast<int>(sortedVertices.size()) - 2; p >= 0; --p) {
    const int v = sortedVertices[p];
    for (const int a : adjLists[v].upNeighbors)
      if (persistence::meetUpNeighbor(v, a, components, height, epsilon, out))
        ++adjLists[v].mergeCount;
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
  const UnionFind groups(upNeighborGroup);  // by position in up
  groups.makeSingletons(m);
  int k = 0;
  for (int l = 0; l < m; ++l)
    for (int r = l + 1; r < m; ++r)
      if (isNeighbor(up[l], up[r]) && groups.unite(l, r)) ++k;
  return k;
}

void Graph::setSweepEntry(int index, int value) {
  if (sweepTable[index] == kUnsetEntry) sweepWritten.push_back(index);
  sweepTable[index] = value;
}

namespace {

// sweepBranches' view of the graph: the classified neighbour lists and the sweep tables.
struct StepSweepView {
  Graph& g;
  int v;
  int vertexCount() const { return static_cast<int>(g.sortedVertices.size()); }
  int vertexAt(int position) const { return g.sortedVertices[position]; }
  double height(int id) const { return g.adjLists[id].height; }
  const int* downBegin(int h) const { return g.adjLists[h].downNeighbors.data(); }
  const int* downEnd(int h) const {
    const vector<int>& down = g.adjLists[h].downNeighbors;
    return down.data() + down.size();
  }
  bool isSwept(int u, int /*n*/, int /*i*/) const { return !g.isSmaller(u, v); }
  int branchSlotOf(int h) const { return g.branchSlot[h]; }
  int find(int index) const { return UnionFind(g.sweepTable).find(index); }
  void set(int index, int value) const { g.setSweepEntry(index, value); }
};

}  // namespace

void Graph::sweepBranches(int i, int c) {
  const int N = static_cast<int>(sortedVertices.size());
  const int v = sortedVertices[i];
  const vector<int>& up = adjLists[v].upNeighbors;
  const int m = static_cast<int>(up.size());

  // Tables sized once and reset entry by entry, so a sweep costs what it visits, not N.
  const size_t tableSize = static_cast<size_t>(N) + m + 1;
  if (sweepTable.size() < tableSize) sweepTable.resize(tableSize, kUnsetEntry);
  if (branchSlot.size() < static_cast<size_t>(N)) branchSlot.resize(N, kUnsetEntry);
  // The first place of an up-neighbour listed twice names its slot.
  for (int q = m; q >= 1; --q) branchSlot[up[q - 1]] = N + q;

  StepSweepView view{*this, v};
  persistence::sweepUpward(view, i, m, c, PairSink{pairsH1, pairVerticesH1});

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
  persistence::appendPersistentPairs(pairs, vertices, avgEdgeLength,
                                     PairSink{diagram, diagramVertices});
}

}  // namespace varnholt
