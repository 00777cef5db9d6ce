// The persistence rules, written once for both routes to a diagram: the step-by-step methods
// of Graph (persistence_steps.cpp) and the packed tables (diagram_builder.cpp).
//
// Each rule is a template over the route's accessors: where it reads heights and neighbours,
// and the union-find table it links in. Both routes therefore pair the same vertices in the same
// order with the same arithmetic, and a change to a tie rule is made here only.
#pragma once

#include "varnholt/store/graph.h"

#include <algorithm>
#include <cmath>

namespace varnholt {

namespace persistence {

// A table entry that no sweep has written.
constexpr int kUnsetEntry = -1;

// The vertex id of each table index of a vertex: the index itself, or, for tables that store
// the vertices in an order of their own, the id the table names.
struct VertexIds {
  const int* ids = nullptr;  // null: the index is the id
  int operator()(int index) const { return ids ? ids[index] : index; }
};

// The pair lists one pairing appends to: the pairs (birth and death heights) and, alike, the
// ids of the vertices they were born and died at. Ties between vertices go by these ids.
struct PairSink {
  std::vector<std::pair<double, double>>& pairs;
  std::vector<std::pair<int, int>>& vertices;
  VertexIds id = {};
  void add(double a, double b, int u, int v) const {
    pairs.emplace_back(a, b);
    vertices.emplace_back(id(u), id(v));
  }
};

// Points whose persistence lies below 1.1 x the average edge length are noise of the mesh
// resolution. The product is formed at every test, so each comparison sees the same double.
inline bool isNoise(const std::pair<double, double>& point, double avgEdgeLength) {
  return kNoiseFactor * avgEdgeLength > std::fabs(point.first - point.second);
}

// Appends the points of `pairs` that are not noise to `out`, with their vertex pairs.
inline void appendPersistentPairs(const std::vector<std::pair<double, double>>& pairs,
                                  const std::vector<std::pair<int, int>>& vertices,
                                  double avgEdgeLength, const PairSink& out) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (isNoise(pairs[i], avgEdgeLength)) continue;
    out.add(pairs[i].first, pairs[i].second, vertices[i].first, vertices[i].second);
  }
}

// The top-down sweep of the zero-dimensional pairs meets the up-neighbour a of v: v joins a's
// component, or, when v is in another component already, the two merge at v and the elder rule
// pairs the younger one. Returns whether they merged. `components` offers find(x), isRoot(x)
// and link(x, root); height(id) is the vertex's height.
template <typename Table, typename Height>
bool meetUpNeighbor(int v, int a, Table& components, Height height, double epsilon,
                    const PairSink& out) {
  const int u = components.find(a);
  if (components.isRoot(v)) {
    components.link(v, u);
    return false;
  }
  const int w = components.find(v);
  if (u == w) return false;
  // Elder rule. The strict test comes first; within epsilon the greater id survives, u being
  // always the root reached from the up-neighbour and w the one reached from v.
  const double hu = height(u);
  const double hw = height(w);
  const bool uSurvives = hu > hw || (std::fabs(hu - hw) < epsilon && out.id(u) > out.id(w));
  const double hv = height(v);
  if (uSurvives) {
    out.add(hv, hw, v, w);
    components.link(v, u);
    components.link(w, u);
  } else {
    out.add(hv, hu, v, u);
    components.link(u, w);
  }
  return true;
}

// The join of the sweep roots x and y met at h through its down-neighbour d, branch slots being
// the indices above N; writes through setEntry(index, value). Returns the new root and whether
// two branches of the swept vertex met, which closes a cycle whose lowest vertex it is.
template <typename SetEntry>
int joinRoots(int x, int y, int d, int h, int N, SetEntry setEntry, VertexIds id,
              bool& closesCycle) {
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
    const bool xStays = id(x) < id(y);
    root = xStays ? x : y;
    absorbed = xStays ? y : x;
  }
  setEntry(absorbed, root);
  setEntry(d, root);
  setEntry(h, root);
  return root;
}

// joinRoots for the sweep from v, which has c cycles left to close: a cycle closed at h appends
// the pair (height(v), height(h)) and lowers c.
template <typename SetEntry, typename Height>
int joinSweepRoots(int x, int y, int d, int h, int v, int N, SetEntry setEntry, Height height,
                   int& c, const PairSink& out) {
  bool closesCycle = false;
  const int root = joinRoots(x, y, d, h, N, setEntry, out.id, closesCycle);
  if (closesCycle) {
    out.add(height(v), height(h), v, h);
    --c;
  }
  return root;
}

// The upward sweep from the vertex v at position i of the vertex order, which has c cycles to
// close: v splits into m copies, one branch slot per upward edge (the q-th up-neighbour owns
// N + q), and the vertices above v are added in order until c pairs (height(v), height(h)) are
// appended or none is left. Returns the last position visited; every table entry the sweep
// wrote belongs to v, to a branch slot or to a vertex at positions i..last (a root or a
// down-neighbour met there), so a route resets exactly those.
//
// The route's view offers: vertexCount(); vertexAt(position); height(id); downBegin(h) and
// downEnd(h), h's down-neighbours (or a superset) in neighbour order; isSwept(u, n, i), whether
// the candidate u met at position n is a down-neighbour of h there not below v; branchSlotOf(h)
// for an up-neighbour h of v, read before the sweep writes h's entry; find(index) and
// set(index, value) on the sweep table.
template <typename View>
int sweepUpward(View& view, int i, int m, int c, const PairSink& out) {
  const int N = view.vertexCount();
  const int v = view.vertexAt(i);
  view.set(v, v);
  for (int q = 1; q <= m; ++q) view.set(N + q, N + q);
  const auto setEntry = [&view](int index, int value) { view.set(index, value); };
  const auto height = [&view](int id) { return view.height(id); };
  int last = i;
  for (int n = i + 1; n < N && c > 0; ++n) {
    last = n;
    const int h = view.vertexAt(n);
    const int* d = view.downBegin(h);
    const int* const dEnd = view.downEnd(h);
    // Down-neighbours below v lie outside the swept part and are passed over.
    while (d != dEnd && !view.isSwept(*d, n, i)) ++d;
    if (d == dEnd) {
      view.set(h, h);
      continue;
    }
    // v stands for the branch that leaves it towards h; the slot is read before h's entry is
    // written.
    const int hSlot = view.branchSlotOf(h);
    const auto entryOf = [&](int u) { return u == v ? hSlot : u; };
    int x = view.find(entryOf(*d));
    view.set(h, x);
    for (++d; d != dEnd && c > 0; ++d) {
      if (!view.isSwept(*d, n, i)) continue;
      const int y = view.find(entryOf(*d));
      x = joinSweepRoots(x, y, *d, h, v, N, setEntry, height, c, out);
    }
  }
  return last;
}

}  // namespace persistence

}  // namespace varnholt
