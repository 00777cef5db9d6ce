// Pieces of the bottleneck distance between two diagrams, shared by its sources.
//
// Both routes compare A (P given points, then the diagonal point of each point of B) with B
// (Q given points, then the diagonal point of each point of A), as augmentDiagrams leaves
// them, and give the same value to the last bit:
//   - the cost-matrix route (bottleneck_reference.cpp): all n x n costs, n = P + Q, sorted and
//     bisected, each probe a matching network; n x n memory. It decides what the distance is.
//   - the geometric route (bottleneck_search.cpp, bottleneck_matching.cpp): the same greedy
//     pass and the same answer to every probe, with the costs found by range queries over the
//     points and never held; memory linear in the points, reused from call to call.
#pragma once

#include "varnholt/store/graph.h"
#include "varnholt/bottleneck/point_tree.h"
#include "varnholt/bottleneck/bottleneck.h"

#include <vector>

namespace varnholt {

// Appends to A the diagonal point (x, x) of every point (x, y) of B, then to B that of every
// given point of A. The diagonal point keeps the first coordinate, not the midpoint.
void augmentDiagrams(Diagram& A, Diagram& B);

// The distance by the cost-matrix route, on augmented diagrams of P and Q given points.
double costMatrixBottleneck(Diagram& A, Diagram& B, int P, int Q, double epsilon,
                            double infinity);

// Whether the geometric route gives the cost-matrix route's value for these diagrams: finite
// coordinates small enough that no difference overflows, a positive epsilon far below the
// infinity, and the infinity the largest double, so that it stands above every real cost.
bool geometricRouteApplies(const Diagram& A, const Diagram& B, int P, int Q, double epsilon,
                           double infinity);

// The working storage of the geometric route: sized by the largest diagrams met so far and
// reused, so that a comparison in the steady state allocates nothing.
struct BottleneckWorkspace {
  // The given points of B, for every question about costs between given points.
  PointTree pointsOfB;
  std::vector<int> ids;
  std::vector<int> slotOfB;  // B's id -> its position in pointsOfB
  PointTree pointsOfA;       // the given points of A, for the bound single points give
  std::vector<int> idsOfA;
  std::vector<int> slotOfA;

  // Spreads |y - x|: the cost of a given point and its own diagonal point.
  std::vector<double> spreadA;
  std::vector<double> spreadB;
  std::vector<double> sortedSpreads;  // both, ascending

  // Greedy pass.
  std::vector<char> columnTaken;  // by B's id
  std::vector<int> nearby;        // a row's columns close to its least cost
  std::vector<int> rowUpdates;

  // Candidate costs of a range, ascending and distinct.
  std::vector<double> candidates;

  // Matching tests. Left vertex u: position u of augmented A (u < P a given point, P + j the
  // diagonal point made from B's point j); right vertex v: position v of augmented B (v < Q a
  // given point, Q + i the diagonal point made from A's point i). -1: unmatched.
  std::vector<int> mateLeft, mateRight;
  std::vector<int> layerLeft, layerRight;
  std::vector<int> queue;
  std::vector<int> reached;           // right vertices in the order the layers reached them
  std::vector<int> taken;             // what one range query took
  std::vector<char> used;             // right vertices tried in the current phase
  std::vector<PointTree> layerTrees;  // the given points of B reached at each layer
  std::vector<int> layerIds, layerStart, layerSlot;
  std::vector<int> diagonalBlock;     // right diagonal points of the layer the block joins
  std::vector<int> pathLeft, pathRight;
};

// The distance by the geometric route, on augmented diagrams of P and Q given points.
double geometricBottleneck(BottleneckWorkspace& work, const Diagram& A, const Diagram& B, int P,
                           int Q, double epsilon, double infinity);

// Perfect matchings of the augmented diagrams over the pairs admissible at a threshold.
class MatchingTest {
 public:
  MatchingTest(BottleneckWorkspace& work, const Diagram& A, const Diagram& B, int P, int Q,
               double epsilon);
  // Starts from a greedy matching of pairs admissible at `floor`.
  void start(double floor);
  // Whether a perfect matching exists at M (at least floor). The matching found, perfect or
  // maximum, is where the next test starts.
  bool perfectAt(double M);
  // The largest cost among the pairs of the matching the last test found.
  double largestCost() const;

 private:
  bool admissibleSpreadA(int i, double M) const { return admissible(w.spreadA[i], M, epsilon); }
  bool admissibleSpreadB(int j, double M) const { return admissible(w.spreadB[j], M, epsilon); }
  void match(int u, int v);
  double pairCost(int u, int v) const;
  bool layer(double M);
  void reachRight(int v, int k);
  void buildLayerTrees();
  int augment(double M);
  bool augmentFrom(int u, double M);
  int nextRight(int u, int k, double M);

  BottleneckWorkspace& w;
  const Diagram& A;
  const Diagram& B;
  const int P, Q, n;
  const double epsilon;
  int size = 0;           // matched pairs
  int lastLayer = -1;           // the layer at which free right vertices were reached
  int blockLayer = -1;          // the layer of the first left diagonal point reached
  std::size_t blockCursor = 0;  // the next of w.diagonalBlock to try in this phase
};

}  // namespace varnholt
