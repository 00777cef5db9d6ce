// Bottleneck distances between diagrams and between base points.
//
// Two diagrams A (P points) and B (Q points) are compared through their augmented forms: A
// followed by the diagonal point (x, x) of each point (x, y) of B, and B followed by the
// diagonal point of each point of A, n = P + Q points each. A given point of A may go to a
// given point of B or to its own diagonal point; a diagonal point added to A may go to the
// point of B it was made from or to any diagonal point added to B, at cost 0. The distance is
// decided by the cost-matrix route (bottleneck_reference.cpp) and computed by the geometric
// route (bottleneck_search.cpp) wherever that gives the same value, which is for every diagram
// of finite heights.
#include "varnholt/bottleneck/bottleneck_internal.h"

#include <cmath>
#include <cstddef>

namespace varnholt {

using std::pair;
using std::vector;

double computeDistance(pair<double, double>& p, pair<double, double>& q) { return pointCost(p, q); }

int compare(const void* x, const void* y) {
  const double a = *static_cast<const double*>(x);
  const double b = *static_cast<const double*>(y);
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

void augmentDiagrams(Diagram& A, Diagram& B) {
  const std::size_t P = A.size();
  const std::size_t Q = B.size();
  for (std::size_t j = 0; j < Q; ++j) A.emplace_back(B[j].first, B[j].first);
  for (std::size_t i = 0; i < P; ++i) B.emplace_back(A[i].first, A[i].first);
}

namespace {

// Each thread's working storage for its comparisons: the copies of the two diagrams' parts
// and the geometric route's tables, grown to the largest diagrams the thread has met and then
// reused, so that comparisons in the steady state allocate nothing (on threads that share one
// heap, allocations queue on its lock).
struct ComparisonStorage {
  Diagram first;
  Diagram second;
  BottleneckWorkspace matching;
};

ComparisonStorage& threadStorage() {
  thread_local ComparisonStorage storage;
  return storage;
}

// A stored diagram of one base point: its points and the size of its H0 part.
struct StoredDiagram {
  const Diagram& points;
  int numH0;
};

// X = the part [begin, end) of a stored diagram, in X's own storage.
void copyPart(const Diagram& from, std::size_t begin, std::size_t end, Diagram& X) {
  X.assign(from.begin() + static_cast<std::ptrdiff_t>(begin),
           from.begin() + static_cast<std::ptrdiff_t>(end));
}

double bottleneckDistance(Diagram& A, Diagram& B, double epsilon, double infinity) {
  const int P = static_cast<int>(A.size());
  const int Q = static_cast<int>(B.size());
  augmentDiagrams(A, B);
  if (!geometricRouteApplies(A, B, P, Q, epsilon, infinity))
    return costMatrixBottleneck(A, B, P, Q, epsilon, infinity);
  return geometricBottleneck(threadStorage().matching, A, B, P, Q, epsilon, infinity);
}

}  // namespace

double storedDiagramDistance(const Diagram& first, int firstNumH0, const Diagram& second,
                             int secondNumH0, double epsilon, double infinity) {
  // Working copies: the comparison extends its arguments, the stored diagrams stay as they are.
  ComparisonStorage& storage = threadStorage();
  Diagram& X = storage.first;
  Diagram& Y = storage.second;
  const std::size_t k1 = static_cast<std::size_t>(firstNumH0);
  const std::size_t k2 = static_cast<std::size_t>(secondNumH0);
  copyPart(first, 0, k1, X);
  copyPart(second, 0, k2, Y);
  const double d0 = bottleneckDistance(X, Y, epsilon, infinity);
  copyPart(first, k1, first.size(), X);
  copyPart(second, k2, second.size(), Y);
  const double d1 = bottleneckDistance(X, Y, epsilon, infinity);
  return d0 > d1 ? d0 : d1;
}

double Graph::computeBottleneckDistanceDiagram(vector<pair<double, double>>& A,
                                               vector<pair<double, double>>& B) {
  return bottleneckDistance(A, B, epsilon, infinity);
}

int Graph::DFS(int v, vector<int>& path) {
  const vector<Vertex>& out = adjLists[v].neighbors;
  // Only an unpaired B vertex has no outgoing edge; an A vertex without one is a dead end.
  if (out.empty()) return v >= vertexNum / 2 ? 1 : 0;
  for (const Vertex& w : out) {
    if (adjLists[w.id].visited) continue;
    path.push_back(w.id);
    adjLists[w.id].visited = true;
    if (DFS(w.id, path) == 1) return 1;
    path.pop_back();
  }
  return 0;
}

double Graph::computeBottleneckDistance(int a, int b, int mode, Graph& G2) {
  const auto lookup = [&](int v, bool inGraph1) -> StoredDiagram {
    if (inGraph1) {
      const int r = baseIndex[v];
      return {diagrams1[r], numH0s1[r]};
    }
    const int r = G2.baseIndex[v];
    return {diagrams2[r], numH0s2[r]};
  };
  const StoredDiagram first = lookup(a, mode == kBothOfGraph1 || mode == kGraph1WithGraph2);
  const StoredDiagram second = lookup(b, !(mode == kGraph1WithGraph2 || mode == kBothOfGraph2));
  return storedDiagramDistance(first.points, first.numH0, second.points, second.numH0, epsilon,
                               infinity);
}

}  // namespace varnholt
