// Perfect matchings of two augmented diagrams at a threshold, by Hopcroft and Karp's phases
// (shortest augmenting paths, found in layers, many per phase), with the admissible pairs of
// given points found by range queries over B's point tree instead of being listed.
//
// The pairs: a given point of A and a given point of B at their cost; a given point and its
// own diagonal point at its spread; any diagonal point added to A with any added to B, at
// cost 0, which is admissible at every threshold the search asks about (all are at least 0).
// That last block is complete, so it is never listed either: the first diagonal point added to
// A that the layers reach reaches every diagonal point added to B not reached yet, and after it
// no other can reach one.
#include "varnholt/bottleneck/bottleneck_internal.h"

#include <algorithm>
#include <limits>

namespace varnholt {

namespace {
constexpr int kNone = -1;
constexpr int kNoLayer = std::numeric_limits<int>::max();
}  // namespace

MatchingTest::MatchingTest(BottleneckWorkspace& work, const Diagram& A, const Diagram& B, int P,
                           int Q, double epsilon)
    : w(work), A(A), B(B), P(P), Q(Q), n(P + Q), epsilon(epsilon) {
  w.mateLeft.assign(n, kNone);
  w.mateRight.assign(n, kNone);
  w.layerLeft.resize(n);
  w.layerRight.resize(n);
  w.used.resize(n);
  w.layerSlot.resize(Q);
}

void MatchingTest::match(int u, int v) {
  w.mateLeft[u] = v;
  w.mateRight[v] = u;
  ++size;
}

// Given points of A first take the nearest free given point of B, or their own diagonal point
// when that costs less or the nearest is not admissible; then given points of B left over take
// their own diagonal point; the diagonal points left pair with each other.
void MatchingTest::start(double floor) {
  w.pointsOfB.reviveAll();
  for (int i = 0; i < P; ++i) {
    const bool toDiagonal = admissibleSpreadA(i, floor);
    const std::pair<double, int> nearest = w.pointsOfB.nearestFree(A[i]);
    const int j = nearest.second;
    if (j != kNone && admissible(nearest.first, floor, epsilon) &&
        !(toDiagonal && w.spreadA[i] < nearest.first)) {
      w.pointsOfB.kill(w.slotOfB[j]);
      match(i, j);
    } else if (toDiagonal) {
      match(i, Q + i);
    }
  }
  for (int j = 0; j < Q; ++j)
    if (w.mateRight[j] == kNone && admissibleSpreadB(j, floor)) match(P + j, j);
  int v = Q;
  for (int u = P; u < n; ++u) {
    if (w.mateLeft[u] != kNone) continue;
    while (v < n && w.mateRight[v] != kNone) ++v;
    if (v == n) break;
    match(u, v);
  }
}

// Every test starts from the matching the last one left, less its pairs that are not
// admissible at M: after a failure nothing (M is higher), after a success only the pairs whose
// cost lies between the two thresholds.
bool MatchingTest::perfectAt(double M) {
  for (int u = 0; u < n; ++u) {
    const int v = w.mateLeft[u];
    if (v == kNone || admissible(pairCost(u, v), M, epsilon)) continue;
    w.mateLeft[u] = kNone;
    w.mateRight[v] = kNone;
    --size;
  }
  while (size < n) {
    if (!layer(M) || augment(M) == 0) return false;  // a maximum matching at M
  }
  return true;
}

double MatchingTest::pairCost(int u, int v) const {
  if (u < P) return v < Q ? pointCost(A[u], B[v]) : w.spreadA[u];
  return v < Q ? w.spreadB[v] : 0.0;  // the last: a diagonal point with a diagonal point
}

double MatchingTest::largestCost() const {
  double largest = 0.0;
  for (int u = 0; u < n; ++u) {
    const double cost = pairCost(u, w.mateLeft[u]);
    if (cost > largest) largest = cost;
  }
  return largest;
}

// ---------------------------------------------------------------------------------------------
// Layers: breadth-first from every free left vertex, right vertices reached over admissible
// pairs, left vertices over matched ones, until a layer reaches a free right vertex.
// ---------------------------------------------------------------------------------------------

void MatchingTest::reachRight(int v, int k) {
  w.layerRight[v] = k;
  w.reached.push_back(v);
  if (w.mateRight[v] == kNone) {
    if (lastLayer == kNoLayer) lastLayer = k;
    return;
  }
  const int u = w.mateRight[v];
  w.layerLeft[u] = k + 1;
  w.queue.push_back(u);
}

bool MatchingTest::layer(double M) {
  std::fill(w.layerLeft.begin(), w.layerLeft.end(), kNoLayer);
  std::fill(w.layerRight.begin(), w.layerRight.end(), kNoLayer);
  w.pointsOfB.reviveAll();
  w.queue.clear();
  w.reached.clear();
  for (int u = 0; u < n; ++u) {
    if (w.mateLeft[u] != kNone) continue;
    w.layerLeft[u] = 0;
    w.queue.push_back(u);
  }
  lastLayer = kNoLayer;
  blockLayer = kNoLayer;
  for (std::size_t next = 0; next < w.queue.size(); ++next) {
    const int u = w.queue[next];
    const int k = w.layerLeft[u];
    if (k > lastLayer) break;
    if (u < P) {
      w.taken.clear();
      w.pointsOfB.takeAllAdmissible(A[u], M, epsilon, w.taken);
      for (const int j : w.taken) reachRight(j, k);
      if (w.layerRight[Q + u] == kNoLayer && admissibleSpreadA(u, M)) reachRight(Q + u, k);
      continue;
    }
    const int j = u - P;
    if (w.layerRight[j] == kNoLayer && admissibleSpreadB(j, M)) {
      w.pointsOfB.kill(w.slotOfB[j]);
      reachRight(j, k);
    }
    if (blockLayer == kNoLayer) {
      blockLayer = k;
      for (int v = Q; v < n; ++v)
        if (w.layerRight[v] == kNoLayer) reachRight(v, k);
    }
  }
  return lastLayer != kNoLayer;
}

// The given points of B reached at each layer, each layer in a tree of its own, so that a
// search from a left vertex of layer k asks only among the right vertices of layer k.
void MatchingTest::buildLayerTrees() {
  const int layers = lastLayer + 1;
  w.layerStart.assign(layers + 1, 0);
  for (const int v : w.reached)
    if (v < Q) ++w.layerStart[w.layerRight[v] + 1];
  for (int k = 0; k < layers; ++k) w.layerStart[k + 1] += w.layerStart[k];
  w.layerIds.resize(w.layerStart[layers]);
  w.queue.assign(w.layerStart.begin(), w.layerStart.end() - 1);  // fill positions, reused
  for (const int v : w.reached)
    if (v < Q) w.layerIds[w.queue[w.layerRight[v]]++] = v;
  if (static_cast<int>(w.layerTrees.size()) < layers) w.layerTrees.resize(layers);
  for (int k = 0; k < layers; ++k)
    w.layerTrees[k].build(B.data(), w.layerIds.data() + w.layerStart[k],
                          w.layerStart[k + 1] - w.layerStart[k], w.layerSlot.data());
  w.diagonalBlock.clear();
  if (blockLayer <= lastLayer)
    for (int v = Q; v < n; ++v)
      if (w.layerRight[v] == blockLayer) w.diagonalBlock.push_back(v);
}

// ---------------------------------------------------------------------------------------------
// Augmenting paths within the layers, vertex-disjoint: a right vertex tried once in a phase is
// not tried again.
// ---------------------------------------------------------------------------------------------

int MatchingTest::augment(double M) {
  buildLayerTrees();
  std::fill(w.used.begin(), w.used.end(), 0);
  w.queue.clear();  // the free left vertices, from the layers' first entries
  for (int u = 0; u < n; ++u)
    if (w.mateLeft[u] == kNone) w.queue.push_back(u);
  blockCursor = 0;
  int augmented = 0;
  for (const int u : w.queue)
    if (augmentFrom(u, M)) ++augmented;
  return augmented;
}

// The next right vertex of layer k admissible from u and not tried yet in this phase, marked
// tried; kNone when there is none.
int MatchingTest::nextRight(int u, int k, double M) {
  if (u < P) {
    const int own = Q + u;
    if (w.layerRight[own] == k && !w.used[own] && admissibleSpreadA(u, M)) {
      w.used[own] = 1;
      return own;
    }
    const int j = w.layerTrees[k].takeAdmissible(A[u], M, epsilon);
    if (j != kNone) w.used[j] = 1;
    return j;
  }
  const int j = u - P;
  if (w.layerRight[j] == k && !w.used[j] && admissibleSpreadB(j, M)) {
    w.used[j] = 1;
    w.layerTrees[k].kill(w.layerSlot[j]);
    return j;
  }
  if (k != blockLayer) return kNone;
  while (blockCursor < w.diagonalBlock.size()) {
    const int v = w.diagonalBlock[blockCursor++];
    if (w.used[v]) continue;
    w.used[v] = 1;
    return v;
  }
  return kNone;
}

// Depth-first along the layers from the free left vertex u, without recursion (paths can be
// as long as the diagrams); on reaching a free right vertex the path is turned around.
bool MatchingTest::augmentFrom(int u, double M) {
  std::vector<int>& lefts = w.pathLeft;
  std::vector<int>& rights = w.pathRight;
  lefts.assign(1, u);
  rights.clear();
  while (!lefts.empty()) {
    const int top = lefts.back();
    const int k = static_cast<int>(lefts.size()) - 1;
    const int v = nextRight(top, k, M);
    if (v == kNone) {
      lefts.pop_back();
      if (!rights.empty()) rights.pop_back();
      continue;
    }
    if (w.mateRight[v] == kNone) {
      rights.push_back(v);
      for (std::size_t s = 0; s < lefts.size(); ++s) {
        w.mateLeft[lefts[s]] = rights[s];
        w.mateRight[rights[s]] = lefts[s];
      }
      ++size;
      return true;
    }
    if (k < lastLayer) {
      rights.push_back(v);
      lefts.push_back(w.mateRight[v]);
    }
  }
  return false;
}

}  // namespace varnholt
