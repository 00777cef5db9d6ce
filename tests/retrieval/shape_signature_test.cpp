// The bounds of the nearest-shape search, held against the values varnholt reports: the
// base-point diagram distance with its tie rules, and the Hausdorff search with its early ends,
// stand-ins and skipped columns. A bound above the reported value fails.
//
// VARNHOLT_SOUNDNESS_PAIRS and VARNHOLT_SOUNDNESS_SHAPES set how many random diagram pairs and
// shape pairs are drawn (default 200000 and 20000, a few seconds); the benchmark runs millions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "random_shapes.h"
#include "varnholt/retrieval/shape_signature.h"
#include "varnholt/search/prepared_shape.h"
#include "varnholt/bottleneck/bottleneck.h"
#include "varnholt/store/graph.h"

using namespace varnholt;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::max();
// What a single comparison may lie below a bound: the tolerance of its admissible costs and
// the rounding of the features.
constexpr double kRounding = 1e-12;

long long drawsFrom(const char* variable, long long fallback) {
  const char* text = std::getenv(variable);
  return text ? std::atoll(text) : fallback;
}

std::string describe(const Diagram& d, int numH0) {
  std::ostringstream out;
  out.precision(17);
  for (size_t i = 0; i < d.size(); ++i)
    out << (static_cast<int>(i) == numH0 ? " | " : " ") << "(" << d[i].first << ", " << d[i].second
        << ")";
  return out.str();
}

std::string describe(const PreparedShape& s) {
  std::ostringstream out;
  for (size_t r = 0; r < s.basePoints.size(); ++r)
    out << "  base " << s.basePoints[r] << ":" << describe(s.diagrams[r], s.numH0s[r]) << "\n";
  return out.str();
}

double reported(const Diagram& a, int na, const Diagram& b, int nb, double epsilon) {
  return storedDiagramDistance(a, na, b, nb, epsilon, kInfinity);
}

struct PairCase {
  const char* name;
  Diagram a;
  int numH0a;
  Diagram b;
  int numH0b;
  double distance, signature, point;
};

// Hand-worked: a point left alone goes to its own diagonal point at its whole persistence,
// which the point bound sees and the signatures, matched point to point, see half of.
TEST(ShapeSignature, HandWorkedPairs) {
  const PairCase cases[] = {
      {"essential pairs only: the heights' difference",
       {{0, 0.75}},
       1,
       {{0, 0.5}},
       1,
       0.25,
       0.25,
       0.25},
      {"an H1 point against none: its whole persistence",
       {{0, 0.5}, {0.25, 0.75}},
       1,
       {{0, 0.5}},
       1,
       0.5,
       0.25,
       0.5},
      {"none against an H1 point", {{0, 0.5}}, 1, {{0, 0.5}, {0.25, 0.75}}, 1, 0.5, 0.25, 0.5},
      {"two H1 points against one",
       {{0, 1}, {0, 0.5}, {0.5, 1}},
       1,
       {{0, 1}, {0, 0.5}},
       1,
       0.5,
       0.25,
       0.5},
      {"an H0 point below the essential pair against none",
       {{0.5, 0.625}, {0, 1}},
       2,
       {{0, 1}},
       1,
       0.125,
       0.0625,
       0.125},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(reported(c.a, c.numH0a, c.b, c.numH0b, 1e-11), c.distance);
    EXPECT_DOUBLE_EQ(signatureDistance(signatureOf(c.a, c.numH0a), signatureOf(c.b, c.numH0b)),
                     c.signature);
    EXPECT_DOUBLE_EQ(pointBound(c.a, c.numH0a, c.b, c.numH0b), c.point);
  }
}

TEST(ShapeSignature, RefusesDiagramsOfNoBasePoint) {
  EXPECT_THROW(signatureOf({{0.25, 0.5}}, 1), ContractError);            // no essential pair
  EXPECT_THROW(signatureOf({{0, 0.5}, {0.1, 0.75}}, 2), ContractError);  // a point above it
  EXPECT_THROW(signatureOf({{0, 0.5}, {0.5, 0.25}}, 1), ContractError);  // the higher first
  EXPECT_THROW(signatureOf({{0, 0.5}}, 0), ContractError);
}

// Millions in the benchmark; here enough to meet ties, equal heights, points within epsilon
// and empty parts many times over.
TEST(ShapeSignature, NoPairBoundExceedsTheReportedDistance) {
  RandomShapes random(20270102);
  const long long pairs = drawsFrom("VARNHOLT_SOUNDNESS_PAIRS", 200000);
  for (long long n = 0; n < pairs; ++n) {
    const double epsilon = random.epsilon();
    int na = 0, nb = 0;
    const Diagram a = random.diagram(na, epsilon);
    const Diagram b =
        random.index(4) == 0 ? random.nudged(a, na, epsilon) : random.diagram(nb, epsilon);
    if (nb == 0) nb = na;
    const double d = reported(a, na, b, nb, epsilon);
    const double signature = signatureDistance(signatureOf(a, na), signatureOf(b, nb));
    const double point = pointBound(a, na, b, nb);
    const double allowed = d + epsilon + kRounding;
    if (signature > allowed || point > allowed)
      FAIL() << "pair " << n << ", epsilon " << epsilon << ": distance " << d << ", signatures "
             << signature << ", point bound " << point << "\n  A:" << describe(a, na)
             << "\n  B:" << describe(b, nb);
  }
}

// The shape bounds against the search's value, its first shape's tolerance, early ends,
// stand-ins of near-equal base points and skipped columns included.
TEST(ShapeSignature, NoShapeBoundExceedsTheReportedDistance) {
  RandomShapes random(42);
  const long long pairs = drawsFrom("VARNHOLT_SOUNDNESS_SHAPES", 20000);
  for (long long n = 0; n < pairs; ++n) {
    const double epsilon = random.epsilon();
    const PreparedShape first = random.shape(epsilon);
    const PreparedShape second = random.shape(random.epsilon());
    const std::vector<Signature> signatures = signaturesOf(first);
    const double d = searchVarnholtDistance(first, second, nullptr, 1).distance;
    const ShapeCells secondCells = cellsOf(signaturesOf(second));
    const double range = rangeBound(first, rangeOf(signatures), secondCells);
    const double cells = cellBound(first, signatures, secondCells);
    const double plain = signatureBound(first, signatures, second);
    const double both = diagramBound(first, signatures, leastPersistence(first), second);
    if (!(range <= cells && cells <= plain && plain <= both && both <= d))
      FAIL() << "shapes " << n << ", epsilon " << epsilon << ": distance " << d << ", range "
             << range << ", cells "
             << cells << ", signatures " << plain << ", diagrams " << both << "\nfirst:\n"
             << describe(first) << "second:\n"
             << describe(second);
  }
}

PreparedShape shapeOf(std::vector<Diagram> diagrams, double epsilon) {
  PreparedShape s;
  s.epsilon = epsilon;
  s.vertexCount = static_cast<int>(diagrams.size());
  for (size_t r = 0; r < diagrams.size(); ++r) {
    s.basePoints.push_back(static_cast<int>(r));
    s.numH0s.push_back(1);
  }
  s.diagrams = std::move(diagrams);
  return s;
}

// Base point p's diagram lies within epsilon of b's (its H1 point leaves for its diagonal
// point), so the search takes D(a, p) = 0.1 for D(a, b) = 0.2, and the value is 0.1. The point
// bound of a and b is the whole persistence of a's H1 point, 0.2: it is sound only where no
// point lies that close to its diagonal, and is then left out.
TEST(ShapeSignature, StandInsOfNearDiagonalPointsRuleOutThePointBound) {
  constexpr double kEpsilon = 1e-3;
  const PreparedShape first =
      shapeOf({{{0, 0.5}, {0.4, 0.4005}}, {{0, 0.5}, {0.3, 0.5}}}, kEpsilon);
  const PreparedShape second = shapeOf({{{0, 0.5}}}, kEpsilon);
  ASSERT_DOUBLE_EQ(searchVarnholtDistance(first, second, nullptr, 1).distance, 0.1);
  EXPECT_DOUBLE_EQ(pointBound(first.diagrams[1], 1, second.diagrams[0], 1), 0.2);
  const double bound = diagramBound(first, signaturesOf(first), leastPersistence(first), second);
  EXPECT_LE(bound, 0.1);
  EXPECT_GT(bound, 0.07);  // the signatures' half persistence, less the margin (0.028)
}

// Near-equal base points stand in for one another in the search: between diagrams within
// epsilon the bounds give nothing above the margin.
TEST(ShapeSignature, NearEqualShapesHaveBoundsNearZero) {
  RandomShapes random(7);
  for (int n = 0; n < 200; ++n) {
    const double epsilon = 1e-6;
    const PreparedShape first = random.shape(epsilon);
    PreparedShape second = first;
    for (size_t r = 0; r < second.diagrams.size(); ++r)
      second.diagrams[r] = random.nudged(first.diagrams[r], first.numH0s[r], epsilon / 8);
    const std::vector<Signature> signatures = signaturesOf(first);
    EXPECT_LE(diagramBound(first, signatures, leastPersistence(first), second),
              searchVarnholtDistance(first, second, nullptr, 1).distance);
  }
}

}  // namespace
