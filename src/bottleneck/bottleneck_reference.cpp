// The bottleneck distance by its cost matrix: every cost of the augmented diagrams computed and
// held, sorted, and bisected, each probe between the bounds decided by a matching network (a
// Graph whose edge directions hold the matching). It needs n x n memory for n = P + Q points,
// so the program takes it only where the geometric route does not apply; the tests compare
// the two routes.
//
// Row i of the cost matrix is position i of augmented A, column j position j of augmented B.
// A given point of A may go to a given point of B or to its own diagonal point; a diagonal
// point added to A may go to the point of B it was made from or to any diagonal point added
// to B, at cost 0.
#include "varnholt/bottleneck/bottleneck_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

namespace varnholt {

using std::vector;

namespace {

constexpr int kNoChoice = -1;  // a greedy row that found no free column

// One row the greedy pass paired. `best` is the least cost the row met, column taken or not;
// `taken` is what the column it took costs, which can be more.
struct GreedyRecord {
  int row;
  int column;
  double best;
  double taken;
};

// n x n cells; a count that size_t cannot hold (a 32-bit build) cannot be allocated either,
// and is reported as such rather than wrapping to a small matrix.
std::size_t matrixCells(int n) {
  const std::size_t side = static_cast<std::size_t>(n);
  if (side != 0 && side > std::numeric_limits<std::size_t>::max() / sizeof(double) / side)
    throw std::bad_alloc();
  return side * side;
}

// The working state of one comparison of two augmented diagrams. The cost matrix and the
// flags live exactly as long as the comparison; every return releases them.
class DiagramMatching {
 public:
  DiagramMatching(Diagram& A, Diagram& B, int P, int Q, double epsilon, double infinity)
      : A(A), B(B), P(P), Q(Q), n(P + Q), cells(matrixCells(P + Q)),
        costs(new double[cells]), flags(2 * static_cast<std::size_t>(n), 0),
        epsilon(epsilon), infinity(infinity) {}

  double distance();

 private:
  double& cost(int i, int j) { return costs[static_cast<std::size_t>(i) * n + j]; }
  // Network vertex v stands for a given point of A (v < P) or of B (n <= v < n + Q).
  bool isGivenPoint(int v) const { return v < P || (v >= n && v < n + Q); }
  int source() const { return 2 * n; }

  void greedyPass();
  double greedyBound() const;
  bool greedySettles() const;
  void fillCostMatrix();
  double bisectSortedCosts(double lowerBound);
  bool isFeasible(double M);
  void addAdmissibleEdges(Graph& network, double M);
  int matchGreedily(Graph& network);
  bool augmentInPhases(Graph& network, int count);
  int claimGivenPoint(int v);

  Diagram& A;
  Diagram& B;
  const int P;
  const int Q;
  const int n;
  const std::size_t cells;             // n x n
  std::unique_ptr<double[]> costs;     // row-major, row stride n
  vector<char> flags;                  // i: A vertex i; n + j: B vertex j
  vector<GreedyRecord> records;
  const double epsilon;
  const double infinity;
};

double DiagramMatching::distance() {
  greedyPass();
  const double G = greedyBound();
  if (greedySettles()) return G;
  fillCostMatrix();
  return bisectSortedCosts(G);
}

// Pairs each given point of A, in order, with the last free given point of B that lowered the
// least cost its row met, or with its own diagonal point when that is strictly below the least
// cost. Fills the block of C between given points.
void DiagramMatching::greedyPass() {
  for (int i = 0; i < P; ++i) {
    double best = infinity;
    int choice = kNoChoice;
    for (int j = 0; j < Q; ++j) {
      const double d = computeDistance(A[i], B[j]);
      cost(i, j) = d;
      // best follows the least cost met whether or not its column is free; among costs within
      // epsilon of each other the later column wins.
      if (setsBest(d, best, epsilon)) {
        best = d;
        if (!flags[n + j]) choice = j;
      }
    }
    // The spread is taken signed here, so a point below the diagonal leaves for free.
    const double s = A[i].second - A[i].first;
    if (s < best) {
      best = s;
      choice = Q + i;
    }
    if (choice == kNoChoice) continue;
    flags[n + choice] = 1;
    const double taken = choice == Q + i ? s : cost(i, choice);
    records.push_back({i, choice, best, taken});
  }
}

// The largest recorded cost, never below 0: no matching can cost less, since every row must
// be paired at no less than the least cost it met.
double DiagramMatching::greedyBound() const {
  double G = 0.0;
  for (const GreedyRecord& r : records)
    if (r.best > G) G = r.best;
  return G;
}

// The bound is the distance when the greedy pairs cover every given point of both diagrams
// (the diagonal points left over then pair with each other at cost 0) and no pair costs more
// than its row's least cost. A row that met its least cost at a column taken earlier records
// less than it pays, and its bound alone would be too low.
bool DiagramMatching::greedySettles() const {
  int coverage = 0;
  for (const GreedyRecord& r : records) coverage += r.column < Q ? 2 : 1;
  if (coverage != P + Q) return false;
  for (const GreedyRecord& r : records)
    if (r.taken > r.best + epsilon) return false;
  return true;
}

// The blocks the greedy pass left: a given point's own diagonal point costs its spread, any
// other diagonal point cannot take it (infinity), and diagonal points pair freely.
void DiagramMatching::fillCostMatrix() {
  for (int i = 0; i < P; ++i)
    for (int j = Q; j < n; ++j) cost(i, j) = j == Q + i ? computeDistance(A[i], B[j]) : infinity;
  for (int i = P; i < n; ++i) {
    for (int j = 0; j < Q; ++j) cost(i, j) = i == P + j ? computeDistance(A[i], B[j]) : infinity;
    for (int j = Q; j < n; ++j) cost(i, j) = 0.0;
  }
}

// The least entry of the sorted costs at which a perfect matching exists. Entries below the
// lower bound are infeasible and entries at or above the least feasible entry found so far
// are feasible, both without a test; after each probe the search moves past every entry equal
// to it. The entry at position 0 is never probed, which is safe: a perfect matching of n >= 2
// pairs uses n entries, so the distance is at least S[1] (with n = 1, S[0] is the only entry).
double DiagramMatching::bisectSortedCosts(double lowerBound) {
  // Costs are never -0 (distances are absolute values, the rest 0 or infinity), so equal costs
  // are equal bit for bit and std::sort leaves the array qsort with `compare` leaves, faster.
  // A NaN cost (points at infinity) orders nothing; there qsort's own arrangement is kept.
  vector<double> S(costs.get(), costs.get() + cells);
  if (std::none_of(S.begin(), S.end(), [](double c) { return std::isnan(c); }))
    std::sort(S.begin(), S.end());
  else
    std::qsort(S.data(), cells, sizeof(double), compare);
  double L = lowerBound;
  double U = S[cells - 1];
  std::size_t lo = 0;
  std::size_t hi = cells - 1;
  std::size_t mid = (lo + hi) / 2;
  while (mid != lo) {
    const double M = S[mid];
    bool feasible;
    if (M < L) {
      feasible = false;
    } else if (M >= U) {
      feasible = true;
    } else {
      feasible = isFeasible(M);
      if (feasible)
        U = M;
      else
        L = M;
    }
    if (feasible) {
      do {
        hi = mid;
        mid = (hi + lo) / 2;
      } while (mid != lo && S[mid] == M);
    } else {
      do {
        lo = mid;
        mid = (hi + lo) / 2;
      } while (mid != lo && S[mid] == M);
    }
  }
  return S[hi];
}

// Whether the pairs that cost at most M (or within epsilon of it) allow a perfect matching of
// augmented A with augmented B, that is one that pairs every given point. The matching is
// held in a network's edge directions: source -> i while A vertex i is free, v -> i once it
// is paired with B vertex v.
bool DiagramMatching::isFeasible(double M) {
  std::fill(flags.begin(), flags.end(), 0);
  Graph network(2 * n + 1, kMatchingNetworkDelta, 0);
  addAdmissibleEdges(network, M);
  const int count = matchGreedily(network);
  return count == P + Q || augmentInPhases(network, count);
}

// The source lists A vertices 0..n-1 in order; each A vertex lists its admissible B vertices
// from the highest down, which decides the matching the test builds.
void DiagramMatching::addAdmissibleEdges(Graph& network, double M) {
  for (int i = 0; i < n; ++i) {
    network.addDirectedEdge(source(), i);
    for (int j = n - 1; j >= 0; --j)
      if (admissible(cost(i, j), M, epsilon)) network.addDirectedEdge(i, n + j);
  }
}

// Each A vertex in order takes the first free B vertex of its list; returns how many given
// points are then paired.
int DiagramMatching::matchGreedily(Graph& network) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const vector<Vertex>& out = network.adjLists[i].neighbors;
    const auto firstFree = std::find_if(out.begin(), out.end(),
                                        [&](const Vertex& w) { return !flags[w.id]; });
    if (firstFree == out.end()) continue;
    const int v = firstFree->id;
    network.deleteDirectedEdge(source(), i);
    network.inverseDirectedEdge(i, v);
    flags[i] = 1;
    flags[v] = 1;
    if (i < P) ++count;
    if (v >= n && v < n + Q) ++count;
  }
  return count;
}

void clearVisited(Graph& network) {
  for (AdjList& vertex : network.adjLists) vertex.visited = false;
}

// Turns path[0] -> path[1] -> ... -> path[last] around edge by edge.
void invertPath(Graph& network, const vector<int>& path) {
  for (std::size_t s = 1; s < path.size(); s += 2) {
    network.inverseDirectedEdge(path[s - 1], path[s]);
    if (s + 1 < path.size()) network.inverseDirectedEdge(path[s], path[s + 1]);
  }
}

// Counts a given point at the end of an augmenting path once, when it becomes paired.
int DiagramMatching::claimGivenPoint(int v) {
  if (flags[v] || !isGivenPoint(v)) return 0;
  flags[v] = 1;
  return 1;
}

// Grows the matching along augmenting paths from the free A vertices, phase by phase, until
// every given point is paired (true) or a phase finds no path (false). Marks left by a failed
// search stay until the next success, so a later start in the same phase never enters a
// vertex from which no free B vertex can be reached.
bool DiagramMatching::augmentInPhases(Graph& network, int count) {
  const vector<Vertex>& starts = network.adjLists[source()].neighbors;
  vector<int> path;
  while (true) {
    clearVisited(network);
    path.clear();
    bool progress = false;
    std::size_t k = 0;
    while (k != starts.size()) {
      const int t = starts[k].id;
      if (network.adjLists[t].visited) {
        ++k;
        continue;
      }
      path.push_back(t);
      network.adjLists[t].visited = true;
      if (network.DFS(t, path) != 1) {
        path.pop_back();
        ++k;
        continue;
      }
      // The deletion moves the next start to position k, so k stays.
      network.deleteDirectedEdge(source(), t);
      count += claimGivenPoint(path.front());
      count += claimGivenPoint(path.back());
      invertPath(network, path);
      progress = true;
      clearVisited(network);
      path.clear();
      if (count == P + Q) break;
    }
    if (count == P + Q) return true;
    if (!progress) return false;
  }
}

}  // namespace

double costMatrixBottleneck(Diagram& A, Diagram& B, int P, int Q, double epsilon,
                            double infinity) {
  return DiagramMatching(A, B, P, Q, epsilon, infinity).distance();
}

}  // namespace varnholt
