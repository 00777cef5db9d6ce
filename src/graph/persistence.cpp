// Persistence diagrams of the height function of one base point.
//
// The height of a vertex is its normalised geodesic distance from the base point. Every step
// below follows one total order on the vertices, height first and vertex id second, compared
// exactly: the sort, the split into up- and down-neighbours and isSmaller agree on it.
#include "graph.h"

#include <algorithm>
#include <cmath>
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
  const bool xIsSlot = x > N;
  const bool yIsSlot = y > N;
  if (xIsSlot && yIsSlot) {
    if (x == y) {
      setSweepEntry(h, x);
      return x;
    }
    // Two branches of v meet again at h: a cycle whose lowest vertex is v closes here.
    const int s = std::min(x, y);
    const int t = std::max(x, y);
    setSweepEntry(h, s);
    setSweepEntry(t, s);
    pairsH1.emplace_back(adjLists[v].height, adjLists[h].height);
    pairVerticesH1.emplace_back(v, h);
    --c;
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
  setSweepEntry(absorbed, root);
  setSweepEntry(d, root);
  setSweepEntry(h, root);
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

void Graph::computeDiagram(int v) {
  curBase = v;
  heightFunc(curBase);
  sortVertices();
  classifyVertices();
  pairingH0();
  pairingH1();

  diagram.clear();
  diagramVertices.clear();
  appendPersistentPairs(pairsH0, pairVerticesH0);
  // The component that never dies: from the base point to the highest vertex.
  diagram.emplace_back(0.0, maxHeight);
  diagramVertices.emplace_back(v, maxVertex);
  numH0 = static_cast<int>(diagram.size());
  appendPersistentPairs(pairsH1, pairVerticesH1);
}
