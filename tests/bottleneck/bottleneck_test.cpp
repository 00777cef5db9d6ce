// Bottleneck distance between two diagrams and between the stored diagrams of two base points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "varnholt/bottleneck/bottleneck_internal.h"
#include "varnholt/store/graph.h"

using namespace varnholt;

using std::pair;
using std::vector;

namespace {

constexpr double kTestEpsilon = 1e-11;

std::string describe(const Diagram& d) {
  std::ostringstream out;
  out.precision(17);
  out << "{";
  for (const auto& p : d) out << " (" << p.first << ", " << p.second << ")";
  out << " }";
  return out.str();
}

double bottleneck(Diagram a, Diagram b) {
  Graph g(1, 0.1, 0);
  g.epsilon = kTestEpsilon;
  return g.computeBottleneckDistanceDiagram(a, b);
}

struct BottleneckCase {
  const char* name;
  Diagram a, b;
  double expected;
};

TEST(Bottleneck, SmallDiagrams) {
  const BottleneckCase cases[] = {
      {"both empty", {}, {}, 0.0},
      {"only A: its largest spread", {{0, 3}, {1, 2}, {5, 4}}, {}, 3.0},
      {"only B: its largest spread", {}, {{0, 3}, {1, 2}, {5, 9}}, 4.0},
      {"only B, one point below the diagonal", {}, {{5, 4}}, 1.0},
      {"greedy pairing is optimal", {{0, 10}}, {{0, 1}}, 9.0},
      {"greedy takes the diagonal, the pair is cheaper", {{0, 1}}, {{0, 5}}, 4.0},
      // Row 1 meets its least cost (2) at the column row 0 took and pays 3 for the other.
      {"greedy bound too low", {{0, 20}, {2, 22}}, {{0, 25}, {0, 21}}, 3.0},
      {"greedy bound too low, exchanged", {{0, 25}, {0, 21}}, {{0, 20}, {2, 22}}, 3.0},
  };
  Graph g(1, 0.1, 0);
  for (const BottleneckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Diagram a = c.a, b = c.b;  // the call extends both in place
    EXPECT_DOUBLE_EQ(g.computeBottleneckDistanceDiagram(a, b), c.expected);
  }
}

struct AugmentCase {
  const char* name;
  Diagram a, b;
  Diagram extendedA, extendedB;
};

TEST(Bottleneck, ExtendsBothDiagramsWithDiagonalPointsOfTheFirstCoordinate) {
  const AugmentCase cases[] = {
      {"both empty stay empty", {}, {}, {}, {}},
      {"only A", {{0, 3}, {1, 2}, {5, 4}}, {}, {{0, 3}, {1, 2}, {5, 4}}, {{0, 0}, {1, 1}, {5, 5}}},
      {"one each", {{0, 1}}, {{2, 5}}, {{0, 1}, {2, 2}}, {{2, 5}, {0, 0}}},
  };
  Graph g(1, 0.1, 0);
  for (const AugmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    Diagram a = c.a, b = c.b;
    g.computeBottleneckDistanceDiagram(a, b);
    EXPECT_EQ(a, c.extendedA);
    EXPECT_EQ(b, c.extendedB);
  }
}

TEST(Bottleneck, CostWithinTheGraphsEpsilonOfAThresholdIsAdmissible) {
  // Candidates 0, 1, 1.5, 2.5: the pair costs 1.5, the diagonal route max(1, 2.5). With an
  // epsilon above 0.5 the pair counts as admissible at threshold 1.
  Graph g(1, 0.1, 0);
  Diagram a = {{0, 1}}, b = {{0, 2.5}};
  EXPECT_DOUBLE_EQ(g.computeBottleneckDistanceDiagram(a, b), 1.5);
  g.epsilon = 0.6;
  a = {{0, 1}};
  b = {{0, 2.5}};
  EXPECT_DOUBLE_EQ(g.computeBottleneckDistanceDiagram(a, b), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Against brute force
// ---------------------------------------------------------------------------------------------

// Every partial pairing of A's points with B's: a paired point costs the L-infinity distance to
// its partner, an unpaired one the distance |y - x| to its diagonal point (x, x); a pairing
// costs its largest cost; the distance is the least cost of any pairing.
class BruteForceBottleneck {
 public:
  BruteForceBottleneck(const Diagram& a, const Diagram& b)
      : a_(a), b_(b), used_(b.size(), false), best_(std::numeric_limits<double>::infinity()) {
    pairFrom(0, 0.0);
  }
  double distance() const { return best_; }

 private:
  static double spread(const pair<double, double>& p) { return std::abs(p.second - p.first); }
  static double linf(const pair<double, double>& p, const pair<double, double>& q) {
    return std::max(std::abs(p.first - q.first), std::abs(p.second - q.second));
  }

  void pairFrom(std::size_t i, double worst) {
    if (worst >= best_) return;
    if (i == a_.size()) {
      for (std::size_t j = 0; j < b_.size(); ++j)
        if (!used_[j]) worst = std::max(worst, spread(b_[j]));
      best_ = std::min(best_, worst);
      return;
    }
    pairFrom(i + 1, std::max(worst, spread(a_[i])));
    for (std::size_t j = 0; j < b_.size(); ++j) {
      if (used_[j]) continue;
      used_[j] = true;
      pairFrom(i + 1, std::max(worst, linf(a_[i], b_[j])));
      used_[j] = false;
    }
  }

  const Diagram& a_;
  const Diagram& b_;
  vector<bool> used_;
  double best_;
};

// Diagram points (a, b) with a <= b, both drawn from `grid` equally spaced values, so that
// equal costs, duplicate points and points of zero persistence occur often.
Diagram randomDiagram(std::mt19937& rng, int maxSize, int gridSteps, double step) {
  std::uniform_int_distribution<int> size(0, maxSize);
  std::uniform_int_distribution<int> value(0, gridSteps);
  Diagram d(size(rng));
  for (auto& p : d) {
    const int x = value(rng), y = value(rng);
    p = {std::min(x, y) * step, std::max(x, y) * step};
  }
  return d;
}

struct RandomFamily {
  const char* name;
  int gridSteps;
  double step;
  double tolerance;
};

TEST(Bottleneck, AgreesWithBruteForceOnRandomSmallDiagrams) {
  // On a grid of halves every cost is exact and distinct costs differ by at least 1/2, so the
  // epsilon rules never merge two of them: the result must be the optimum exactly. Tenths are
  // not exact in binary: costs equal on paper can differ in the last bits, the epsilon rules
  // may then settle on either, and the result may differ from the optimum by a few epsilon.
  // Fine grids of [0, 1] are what real diagrams look like.
  const RandomFamily families[] = {
      {"grid of halves, exact", 6, 0.5, 0.0},
      {"grid of tenths", 10, 0.1, 4 * kTestEpsilon},
      {"fine grid of [0, 1]", 1000000, 1e-6, 4 * kTestEpsilon},
  };
  constexpr int kMaxPointsPerSide = 6;
  constexpr int kCasesPerFamily = 3000;
  std::mt19937 rng(20240611);
  for (const RandomFamily& family : families) {
    SCOPED_TRACE(family.name);
    for (int k = 0; k < kCasesPerFamily; ++k) {
      const Diagram a = randomDiagram(rng, kMaxPointsPerSide, family.gridSteps, family.step);
      const Diagram b = randomDiagram(rng, kMaxPointsPerSide, family.gridSteps, family.step);
      const double expected = BruteForceBottleneck(a, b).distance();
      const double forward = bottleneck(a, b);
      const double backward = bottleneck(b, a);
      if (std::abs(forward - expected) > family.tolerance ||
          std::abs(backward - expected) > family.tolerance) {
        ADD_FAILURE() << "A = " << describe(a) << "\nB = " << describe(b)
                      << "\nbrute force " << expected << ", (A, B) " << forward << ", (B, A) "
                      << backward;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The geometric route against the cost-matrix route, bit for bit, on families of diagrams chosen
// to hit the value rules: equal costs and duplicate points, costs within epsilon of each other
// (the greedy pass's creeping least cost and the admissible band of a threshold), points below
// the diagonal, one side empty, and large epsilons.
// ---------------------------------------------------------------------------------------------

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Routes {
  double costMatrix;
  double geometric;
};

Routes bothRoutes(const Diagram& a, const Diagram& b, double epsilon, BottleneckWorkspace& work) {
  const int P = static_cast<int>(a.size());
  const int Q = static_cast<int>(b.size());
  Diagram A = a, B = b;
  augmentDiagrams(A, B);
  const double infinity = std::numeric_limits<double>::max();
  EXPECT_TRUE(geometricRouteApplies(A, B, P, Q, epsilon, infinity));
  const double geometric = geometricBottleneck(work, A, B, P, Q, epsilon, infinity);
  return {costMatrixBottleneck(A, B, P, Q, epsilon, infinity), geometric};
}

// A family: points on a grid of `steps` values `step` apart, each coordinate then moved by a
// whole number of `jitter` (0, 1 or 2 of them either way), deaths below births allowed with
// the given probability.
struct Family {
  const char* name;
  int maxPoints;
  int steps;
  double step;
  double jitter;
  double belowDiagonal;
  double epsilon;
  int cases;
};

Diagram familyDiagram(std::mt19937& rng, const Family& f) {
  std::uniform_int_distribution<int> size(0, f.maxPoints);
  std::uniform_int_distribution<int> value(0, f.steps);
  std::uniform_int_distribution<int> nudge(-2, 2);
  std::bernoulli_distribution below(f.belowDiagonal);
  Diagram d(size(rng));
  for (auto& p : d) {
    double x = value(rng) * f.step + nudge(rng) * f.jitter;
    double y = value(rng) * f.step + nudge(rng) * f.jitter;
    if ((x > y) != below(rng)) std::swap(x, y);
    p = {x, y};
  }
  // Repeat some points: duplicates are common in real diagrams.
  std::uniform_int_distribution<int> pick(0, std::max<int>(0, static_cast<int>(d.size()) - 1));
  const std::size_t copies = d.size() / 4;
  for (std::size_t k = 0; k < copies; ++k) d.push_back(d[pick(rng)]);
  return d;
}

TEST(BottleneckRoutes, GeometricRouteGivesTheCostMatrixValueBitForBit) {
  constexpr double e = 1e-11;
  const Family families[] = {
      {"small, grid of halves", 6, 6, 0.5, 0.0, 0.0, e, 3000},
      {"small, tenths with near-ties", 8, 10, 0.1, e / 3, 0.1, e, 3000},
      {"small, near-ties of a large epsilon", 8, 6, 0.25, 0.02, 0.1, 0.05, 3000},
      {"small, epsilon as large as the grid", 8, 6, 0.25, 0.1, 0.2, 0.3, 2000},
      {"medium, coarse grid, many equal costs", 60, 8, 0.125, 0.0, 0.05, e, 150},
      {"medium, creeping near-ties", 60, 40, 1.0 / 40, e / 2, 0.05, e, 150},
      {"medium, fine grid of [0, 1]", 80, 1000000, 1e-6, 0.0, 0.0, e, 100},
      {"larger, nearly equal diagrams", 300, 1000, 1e-3, e, 0.02, e, 6},
  };
  std::mt19937 rng(20261222);
  BottleneckWorkspace work;  // one for all cases, as a thread keeps it
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    int failures = 0;
    for (int k = 0; k < family.cases && failures < 3; ++k) {
      const Diagram a = familyDiagram(rng, family);
      const Diagram b = familyDiagram(rng, family);
      for (const bool exchanged : {false, true}) {
        const Routes r = exchanged ? bothRoutes(b, a, family.epsilon, work)
                                   : bothRoutes(a, b, family.epsilon, work);
        if (sameBits(r.costMatrix, r.geometric)) continue;
        ++failures;
        ADD_FAILURE() << "A = " << describe(exchanged ? b : a) << "\nB = "
                      << describe(exchanged ? a : b) << "\ncost matrix " << r.costMatrix
                      << ", geometric " << r.geometric;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Base-point diagram distance
// ---------------------------------------------------------------------------------------------

struct StoredEntry {
  Diagram points;  // H0 part, then H1 part
  int numH0;
};

// Graph 1 numbers base points 2 and 3 as 0 and 1, graph 2 the other way round, so that a
// lookup in the wrong graph, or by the wrong graph's numbering, reads another diagram.
struct StoredGraphs {
  StoredGraphs(const StoredEntry& g1First, const StoredEntry& g1Second,
               const StoredEntry& g2First, const StoredEntry& g2Second) {
    g1.epsilon = kTestEpsilon;
    g1.baseIndex = {-1, -1, 0, 1};
    g2.baseIndex = {-1, -1, 1, 0};
    for (const StoredEntry* e : {&g1First, &g1Second}) {
      g1.diagrams1.push_back(e->points);
      g1.numH0s1.push_back(e->numH0);
    }
    for (const StoredEntry* e : {&g2First, &g2Second}) {
      g1.diagrams2.push_back(e->points);
      g1.numH0s2.push_back(e->numH0);
    }
  }
  Graph g1{4, 0.1, 0};
  Graph g2{4, 0.1, 0};
};

struct ModeCase {
  const char* name;
  int a, b;
  ComparisonMode mode;
  double expected;
};

// The mode stays an int parameter; the names stand for the numbers callers have always passed.
static_assert(kBothOfGraph1 == 0 && kGraph1WithGraph2 == 1 && kGraph2WithGraph1 == 2 &&
                  kBothOfGraph2 == 3,
              "comparison modes keep their numbers");

TEST(BaseDiagramDistance, ModeChoosesTheGraphOfEachBasePoint) {
  // One essential pair each, at heights whose pairwise differences all differ.
  StoredGraphs graphs({{{0, 0.125}}, 1}, {{{0, 0.25}}, 1}, {{{0, 0.5}}, 1}, {{{0, 1.0}}, 1});
  const ModeCase cases[] = {
      {"both in graph 1", 2, 3, kBothOfGraph1, 0.125},
      {"a in graph 1, b in graph 2", 2, 3, kGraph1WithGraph2, 0.375},
      {"a in graph 1, b in graph 2, exchanged", 3, 2, kGraph1WithGraph2, 0.75},
      {"a in graph 2, b in graph 1", 2, 3, kGraph2WithGraph1, 0.75},
      {"both in graph 2", 2, 3, kBothOfGraph2, 0.5},
      {"graph 1: a base point against itself", 3, 3, kBothOfGraph1, 0.0},
      {"graph 2: a base point against itself", 2, 2, kBothOfGraph2, 0.0},
  };
  const vector<Diagram> stored1 = graphs.g1.diagrams1, stored2 = graphs.g1.diagrams2;
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(graphs.g1.computeBottleneckDistance(c.a, c.b, c.mode, graphs.g2), c.expected);
  }
  EXPECT_EQ(graphs.g1.diagrams1, stored1);
  EXPECT_EQ(graphs.g1.diagrams2, stored2);
}

struct PartsCase {
  const char* name;
  StoredEntry first, second;  // base points 2 and 3 of graph 1
  double forward, backward;   // (2, 3) and (3, 2), both of graph 1
};

TEST(BaseDiagramDistance, LargerOfTheH0AndH1Distances) {
  const PartsCase cases[] = {
      // Whole diagrams would pair (0, 1) with (0.25, 1) and (0.25, 0.5) with (0, 0.75): 0.25.
      {"H0 0.25, H1 0.5", {{{0, 1}, {0.25, 0.5}}, 1}, {{{0, 0.75}, {0.25, 1}}, 1}, 0.5, 0.5},
      {"no H1 points: the H0 distance", {{{0.25, 0.5}, {0, 1}}, 2}, {{{0, 1}}, 1}, 0.25, 0.25},
      {"H1 points on one side only: their largest spread",
       {{{0, 1}, {0.25, 0.5}, {0, 0.625}}, 1}, {{{0, 1}}, 1}, 0.625, 0.625},
      {"equal diagrams", {{{0.25, 0.5}, {0, 1}, {0.5, 0.75}, {0, 0.625}}, 2},
       {{{0.25, 0.5}, {0, 1}, {0.5, 0.75}, {0, 0.625}}, 2}, 0.0, 0.0},
      // The first base point's points are the first argument, where a point below the
      // diagonal leaves for free; as the second argument it costs |y - x|.
      {"order decides: a point below the diagonal", {{{0, 1}, {0.75, 0.5}}, 1}, {{{0, 1}}, 1},
       0.0, 0.25},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoredGraphs graphs(c.first, c.second, {{{0, 1}}, 1}, {{{0, 1}}, 1});
    EXPECT_DOUBLE_EQ(graphs.g1.computeBottleneckDistance(2, 3, kBothOfGraph1, graphs.g2),
                     c.forward);
    EXPECT_DOUBLE_EQ(graphs.g1.computeBottleneckDistance(3, 2, kBothOfGraph1, graphs.g2),
                     c.backward);
  }
}

}  // namespace
