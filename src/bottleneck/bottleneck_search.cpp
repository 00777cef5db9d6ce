// The bottleneck distance by the geometric route: the cost-matrix route's greedy pass and
// bisection, with every cost between given points found by a range query over B's point tree
// when it is needed, none of them held.
//
// What the cost-matrix route returns, put as a rule: with S its n x n costs ascending, G the
// greedy bound, and a probe at M counted feasible when M >= G and a perfect matching of pairs
// admissible at M exists (a probe at the largest entry always is), the result is the least
// entry S[h], h >= 1, whose probe is feasible. Both conditions only grow with M, which is why
// its bisection, whatever entries it happens to test, lands there. Here the same entry is
// found by bisecting over values instead: candidate costs are counted in a range by the tree,
// and once a range holds few they are listed and bisected as the cost matrix would be.
#include "varnholt/bottleneck/bottleneck_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnholt {

namespace {

constexpr int kNone = -1;
// Coordinates up to this size: no difference of two of them overflows, and every cost, and
// the bounds of the search, stay far below the largest double.
constexpr double kLargestCoordinate = 1e300;
// A range of candidate costs is listed once it holds at most this many per point.
constexpr long long kListedPerPoint = 4;
constexpr long long kListedAtLeast = 256;
// The search's first stride above its lower bound, as a share of the bound, and its growth.
constexpr double kFirstStride = 1.0 / 16;
constexpr double kStrideGrowth = 4.0;

bool usableCoordinate(double c) { return std::abs(c) <= kLargestCoordinate; }  // false for NaN

class GeometricBottleneck {
 public:
  GeometricBottleneck(BottleneckWorkspace& work, const Diagram& A, const Diagram& B, int P,
                      int Q, double epsilon, double infinity)
      : w(work), A(A), B(B), P(P), Q(Q), n(P + Q), epsilon(epsilon), infinity(infinity) {}

  double distance();

 private:
  void prepare();
  // Greedy pass.
  struct GreedyOutcome {
    double bound;  // G: the largest least cost among the rows paired, at least 0
    bool settles;  // the pairs cover every given point at the costs recorded
  };
  GreedyOutcome greedyPass();
  double rowLeastCost(int i, int& first);
  int freeColumn(int i, int first) const;
  double leastCostAfter(int i, double least, int first);
  int lastFreeBefore(int i, int end) const;
  // Candidate costs: the entries of S, as a multiset.
  long long countCandidates(double low, double high, long long enough) const;
  void listCandidates(double low, double high);
  double leastCandidateFrom(double low) const;
  bool leastEntryIsAlone() const;
  double pointBound();
  double leastFeasibleCandidate(double G);
  double leastFeasibleListed(MatchingTest& test, double low, double high);

  BottleneckWorkspace& w;
  const Diagram& A;
  const Diagram& B;
  const int P, Q, n;
  const double epsilon;
  const double infinity;
};

void GeometricBottleneck::prepare() {
  w.ids.resize(Q);
  for (int j = 0; j < Q; ++j) w.ids[j] = j;
  w.slotOfB.resize(Q);
  w.pointsOfB.build(B.data(), w.ids.data(), Q, w.slotOfB.data());
  w.spreadA.resize(P);
  for (int i = 0; i < P; ++i) w.spreadA[i] = spread(A[i]);
  w.spreadB.resize(Q);
  for (int j = 0; j < Q; ++j) w.spreadB[j] = spread(B[j]);
  w.sortedSpreads.assign(w.spreadA.begin(), w.spreadA.end());
  w.sortedSpreads.insert(w.sortedSpreads.end(), w.spreadB.begin(), w.spreadB.end());
  std::sort(w.sortedSpreads.begin(), w.sortedSpreads.end());
}

double GeometricBottleneck::distance() {
  prepare();
  const GreedyOutcome greedy = greedyPass();
  if (greedy.settles) return greedy.bound;
  return leastFeasibleCandidate(greedy.bound);
}

// ---------------------------------------------------------------------------------------------
// Greedy pass: row i scans B's given points in order; its least cost `best` follows every cost
// below best + epsilon (so it can creep upward through near-equal costs), and the row takes the
// last such column still free, or its own diagonal point when its signed spread is below best.
// ---------------------------------------------------------------------------------------------

GeometricBottleneck::GreedyOutcome GeometricBottleneck::greedyPass() {
  w.columnTaken.assign(Q, 0);
  double G = 0.0;
  int coverage = 0;
  bool costsAsRecorded = true;
  for (int i = 0; i < P; ++i) {
    int first = kNone;
    double best = Q == 0 ? infinity : rowLeastCost(i, first);
    const double s = A[i].second - A[i].first;
    int column = Q + i;
    double taken = s;
    if (s < best) {
      best = s;
    } else {
      column = freeColumn(i, first);
      if (column == kNone) continue;  // every column the row would take is taken: no record
      taken = pointCost(A[i], B[column]);
      w.columnTaken[column] = 1;
    }
    if (best > G) G = best;
    coverage += column < Q ? 2 : 1;
    if (taken > best + epsilon) costsAsRecorded = false;
  }
  return {G, coverage == P + Q && costsAsRecorded};
}

// The row's least cost as the scan leaves it. The scan first meets the least cost at column
// `first`, and from there on only columns near it can move best, so the scan is replayed from
// `first` over those columns alone (they are left in w.rowUpdates when they move best).
double GeometricBottleneck::rowLeastCost(int i, int& first) {
  const std::pair<double, int> nearest = w.pointsOfB.nearest(A[i]);
  first = nearest.second;
  return leastCostAfter(i, nearest.first, first);
}

// The last column that moved best and is free: from `first` on if one is, else from the
// columns before it, which only then are scanned; kNone when there is none.
int GeometricBottleneck::freeColumn(int i, int first) const {
  for (auto it = w.rowUpdates.rbegin(); it != w.rowUpdates.rend(); ++it)
    if (!w.columnTaken[*it]) return *it;
  return lastFreeBefore(i, first);
}

// Replays the scan from column `first`, where best becomes `least`, and returns best at its
// end; w.rowUpdates holds the columns that set best, in order. Columns whose cost is above
// `bound` are left out, which is safe once bound - best >= epsilon for the largest best of the
// replay: none of them could then set best. The bound widens until it is.
double GeometricBottleneck::leastCostAfter(int i, double least, int first) {
  double width = epsilon;
  while (true) {
    width += width;
    const double bound = least + width;
    w.nearby.clear();
    w.pointsOfB.collectWithin(A[i], bound, first, w.nearby);
    std::sort(w.nearby.begin(), w.nearby.end());
    w.rowUpdates.assign(1, first);
    double best = least;
    double highest = least;
    for (const int j : w.nearby) {
      const double d = pointCost(A[i], B[j]);
      if (setsBest(d, best, epsilon)) {
        best = d;
        if (best > highest) highest = best;
        w.rowUpdates.push_back(j);
      }
    }
    if (!setsBest(bound, highest, epsilon)) return best;
  }
}

// The scan's last free column before `end` that set best, replayed from the row's start.
int GeometricBottleneck::lastFreeBefore(int i, int end) const {
  double best = infinity;
  int column = kNone;
  for (int j = 0; j < end; ++j) {
    const double d = pointCost(A[i], B[j]);
    if (setsBest(d, best, epsilon)) {
      best = d;
      if (!w.columnTaken[j]) column = j;
    }
  }
  return column;
}

// ---------------------------------------------------------------------------------------------
// Candidate costs. The cost matrix holds, besides the costs between given points, each given
// point's spread once (with its own diagonal point), P x Q zeros (diagonal with diagonal) and
// P(P - 1) + Q(Q - 1) infinities (a given point with another's diagonal point).
// ---------------------------------------------------------------------------------------------

// The number of candidates in [low, high), or some number above `enough` once it is exceeded.
long long GeometricBottleneck::countCandidates(double low, double high, long long enough) const {
  long long count = std::lower_bound(w.sortedSpreads.begin(), w.sortedSpreads.end(), high) -
                    std::lower_bound(w.sortedSpreads.begin(), w.sortedSpreads.end(), low);
  if (low <= 0.0 && 0.0 < high) count += static_cast<long long>(P) * Q;
  for (int i = 0; i < P && count <= enough; ++i)
    count += w.pointsOfB.countInRange(A[i], low, high);
  return count;  // high never exceeds the largest spread, so no infinity is in range
}

// The distinct candidates in [low, high), ascending, in w.candidates.
void GeometricBottleneck::listCandidates(double low, double high) {
  std::vector<double>& c = w.candidates;
  c.clear();
  for (int i = 0; i < P; ++i) w.pointsOfB.costsInRange(A[i], low, high, c);
  for (const double s : w.sortedSpreads)
    if (s >= low && s < high) c.push_back(s);
  if (low <= 0.0 && 0.0 < high && P > 0 && Q > 0) c.push_back(0.0);
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
}

// The least entry of S at or above low.
double GeometricBottleneck::leastCandidateFrom(double low) const {
  const bool hasInfinities = P > 1 || Q > 1;
  double least = hasInfinities ? infinity : std::numeric_limits<double>::infinity();
  const auto s = std::lower_bound(w.sortedSpreads.begin(), w.sortedSpreads.end(), low);
  if (s != w.sortedSpreads.end() && *s < least) least = *s;
  if (P > 0 && Q > 0 && low <= 0.0) least = std::min(least, 0.0);
  for (int i = 0; i < P; ++i) least = w.pointsOfB.leastCostFrom(A[i], low, least);
  return least;
}

// Whether S[0] is the only entry of its value. Then S[0] cannot be the result (the bisection
// never probes position 0) and S[1] is taken in its place. With given points on both sides
// there are P x Q zeros, so this needs P = Q = 1 or one side empty.
bool GeometricBottleneck::leastEntryIsAlone() const {
  if (n < 2) return false;
  if (P > 0 && Q > 0) {
    return P == 1 && Q == 1 && pointCost(A[0], B[0]) != 0.0 && w.spreadA[0] != 0.0 &&
           w.spreadB[0] != 0.0;
  }
  return w.sortedSpreads.size() < 2 || w.sortedSpreads[0] != w.sortedSpreads[1];
}

// A threshold below which no perfect matching exists: every given point must be paired, with
// its own diagonal point or a given point of the other diagram, and a threshold more than
// epsilon below the least of those costs admits none of them. Every candidate below the
// returned value is ruled out that way; 0 when no given point rules anything out.
double GeometricBottleneck::pointBound() {
  w.idsOfA.resize(P);
  for (int i = 0; i < P; ++i) w.idsOfA[i] = i;
  w.slotOfA.resize(P);
  w.pointsOfA.build(A.data(), w.idsOfA.data(), P, w.slotOfA.data());
  double bound = 0.0;
  const auto raise = [&](double spread, double nearest) {
    const double least = nearest < spread ? nearest : spread;
    const double below = least - 2 * epsilon;
    // Every M below `below` lies at least epsilon under `least`, as the admissibility test
    // rounds it.
    if (below > bound && !admissible(least, below, epsilon)) bound = below;
  };
  for (int i = 0; i < P; ++i) raise(w.spreadA[i], w.pointsOfB.nearest(A[i]).first);
  for (int j = 0; j < Q; ++j) raise(w.spreadB[j], w.pointsOfA.nearest(B[j]).first);
  return bound;
}

// The least entry of S that is at least G and admits a perfect matching. The largest spread
// does (every point to its own diagonal point) and is at least G, so the search runs between
// G and it: `low` has every candidate below it ruled out, `high` admits a perfect matching.
// The answer lies mostly just above the bound that single points give, so the search first
// steps up from there in growing strides, then bisects, and lists the candidates once few are
// left between the two.
double GeometricBottleneck::leastFeasibleCandidate(double G) {
  double low = std::max(G, pointBound());
  double high = w.sortedSpreads.back();
  if (low > high) low = high;
  MatchingTest test(w, A, B, P, Q, epsilon);
  test.start(low);
  const long long listable = std::max(kListedAtLeast, kListedPerPoint * n);
  double stride = (low > 0.0 ? low : high) * kFirstStride;
  bool bracketed = false;
  double result = high;
  while (true) {
    const double mid = bracketed ? low + (high - low) / 2 : low + stride;
    if (!(low < mid && mid < high)) {
      if (!bracketed && low < high && stride > 0.0) {
        bracketed = true;  // the stride has reached high
        continue;
      }
      // No double between the two: the only candidate value left is low itself, however
      // many entries have it.
      const bool lowFits = countCandidates(low, high, 0) > 0 && test.perfectAt(low);
      result = lowFits ? low : leastCandidateFrom(high);
      break;
    }
    if (countCandidates(low, high, listable) <= listable) {
      result = leastFeasibleListed(test, low, high);
      break;
    }
    if (test.perfectAt(mid)) {
      // The matching found costs no more than its largest pair, which is a candidate.
      const double cost = test.largestCost();
      if (cost <= low) {
        result = leastCandidateFrom(low);
        break;
      }
      high = std::min(mid, cost);
      bracketed = true;
    } else {
      low = mid;
      stride *= kStrideGrowth;
    }
  }
  const double least = P > 0 && Q > 0 ? 0.0 : w.sortedSpreads.front();
  if (result == least && leastEntryIsAlone())
    result = leastCandidateFrom(std::nextafter(least, infinity));
  return result;
}

// The least candidate in [low, high) that admits a perfect matching, by bisection over the
// listed candidates (each test then rises from the last one that failed); the least candidate
// from high on when none does.
double GeometricBottleneck::leastFeasibleListed(MatchingTest& test, double low, double high) {
  listCandidates(low, high);
  std::size_t first = 0;
  std::size_t last = w.candidates.size();
  while (first < last) {
    const std::size_t probe = first + (last - first) / 2;
    if (!test.perfectAt(w.candidates[probe])) {
      first = probe + 1;
      continue;
    }
    // Every candidate from the matching's largest pair on admits one too.
    const std::size_t fromCost = static_cast<std::size_t>(
        std::lower_bound(w.candidates.begin(), w.candidates.end(), test.largestCost()) -
        w.candidates.begin());
    last = std::max(first, std::min(probe, fromCost));
  }
  return first < w.candidates.size() ? w.candidates[first] : leastCandidateFrom(high);
}

}  // namespace

bool geometricRouteApplies(const Diagram& A, const Diagram& B, int P, int Q, double epsilon,
                           double infinity) {
  if (!(epsilon > 0.0 && epsilon <= kLargestCoordinate)) return false;
  if (infinity != std::numeric_limits<double>::max()) return false;
  const auto usable = [](const DiagramPoint& p) {
    return usableCoordinate(p.first) && usableCoordinate(p.second);
  };
  return std::all_of(A.begin(), A.begin() + P, usable) &&
         std::all_of(B.begin(), B.begin() + Q, usable);
}

double geometricBottleneck(BottleneckWorkspace& work, const Diagram& A, const Diagram& B, int P,
                           int Q, double epsilon, double infinity) {
  return GeometricBottleneck(work, A, B, P, Q, epsilon, infinity).distance();
}

}  // namespace varnholt
