// The drawn matching has the least largest cost of all matchings (brute force over every
// matching of small diagrams), covers every point once, and names its costliest pair.
#include "varnholt/report/diagram_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

using namespace varnholt;

namespace {

double cost(const std::pair<double, double>& p, const std::pair<double, double>& q) {
  return std::max(std::abs(p.first - q.first), std::abs(p.second - q.second));
}
double spread(const std::pair<double, double>& p) { return std::abs(p.second - p.first); }

// Every way to pair some points of A with distinct points of B, the rest to the diagonal.
double bruteForceBottleneck(const Diagram& A, const Diagram& B) {
  std::vector<char> taken(B.size(), 0);
  double best = std::numeric_limits<double>::infinity();
  std::function<void(size_t, double)> extend = [&](size_t i, double largest) {
    if (largest >= best) return;
    if (i == A.size()) {
      for (size_t j = 0; j < B.size(); ++j)
        if (!taken[j]) largest = std::max(largest, spread(B[j]));
      best = std::min(best, largest);
      return;
    }
    extend(i + 1, std::max(largest, spread(A[i])));
    for (size_t j = 0; j < B.size(); ++j) {
      if (taken[j]) continue;
      taken[j] = 1;
      extend(i + 1, std::max(largest, cost(A[i], B[j])));
      taken[j] = 0;
    }
  };
  extend(0, 0.0);
  return best;
}

Diagram randomDiagram(std::mt19937& rng, int size) {
  std::uniform_int_distribution<int> coordinate(0, 12);  // a coarse grid: many equal costs
  Diagram d;
  for (int k = 0; k < size; ++k) {
    const double a = coordinate(rng) / 8.0, b = coordinate(rng) / 8.0;
    d.emplace_back(std::min(a, b), std::max(a, b));
  }
  return d;
}

void expectEveryPointOnce(const report::DiagramMatching& m, size_t P, size_t Q) {
  std::vector<int> firstSeen(P, 0), secondSeen(Q, 0);
  for (const report::MatchedPair& p : m.pairs) {
    ASSERT_FALSE(p.first == report::kDiagonal && p.second == report::kDiagonal);
    if (p.first != report::kDiagonal) ++firstSeen.at(p.first);
    if (p.second != report::kDiagonal) ++secondSeen.at(p.second);
  }
  EXPECT_EQ(std::count(firstSeen.begin(), firstSeen.end(), 1), static_cast<long>(P));
  EXPECT_EQ(std::count(secondSeen.begin(), secondSeen.end(), 1), static_cast<long>(Q));
}

TEST(DiagramMatching, HasTheLeastLargestCostOfAllMatchings) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 400; ++trial) {
    const Diagram A = randomDiagram(rng, trial % 6), B = randomDiagram(rng, (trial / 6) % 6);
    const report::DiagramMatching m = report::bottleneckMatching(A, B);
    ASSERT_TRUE(m.matched);
    EXPECT_EQ(m.cost, bruteForceBottleneck(A, B)) << "trial " << trial;
    expectEveryPointOnce(m, A.size(), B.size());
    double largest = 0.0;
    for (const report::MatchedPair& p : m.pairs) largest = std::max(largest, p.cost);
    EXPECT_EQ(largest, m.cost);
    if (!m.pairs.empty()) {
      EXPECT_EQ(m.pairs.at(m.critical).cost, m.cost);
    }
  }
}

TEST(DiagramMatching, PairsAPointWithItsNeighbourAndSendsTheRestToTheDiagonal) {
  // (0, 1) and (0, 1.1) match at cost 1.1 - 1; (0.5, 0.6) goes to its diagonal, a little
  // cheaper; the matched pair is listed first and sets the cost.
  const Diagram A{{0.0, 1.0}, {0.5, 0.6}}, B{{0.0, 1.1}};
  const report::DiagramMatching m = report::bottleneckMatching(A, B);
  ASSERT_EQ(m.pairs.size(), 2u);
  EXPECT_EQ(m.pairs[0].first, 0);
  EXPECT_EQ(m.pairs[0].second, 0);
  EXPECT_EQ(m.pairs[1].first, 1);
  EXPECT_EQ(m.pairs[1].second, report::kDiagonal);
  EXPECT_EQ(m.critical, 0);
  EXPECT_EQ(m.cost, 1.1 - 1.0);
}

TEST(DiagramMatching, TheFirstOfEquallyCostlyPairsSetsTheDistance) {
  // Both points go to the diagonal at cost 1: the page highlights the first.
  const report::DiagramMatching m = report::bottleneckMatching({{0.0, 1.0}, {2.0, 3.0}}, {});
  ASSERT_EQ(m.pairs.size(), 2u);
  EXPECT_EQ(m.critical, 0);
  EXPECT_EQ(m.cost, 1.0);
}

TEST(DiagramMatching, EmptyDiagramsHaveNoPairsAndTooLargeOnesAreLeftUnmatched) {
  const report::DiagramMatching empty = report::bottleneckMatching({}, {});
  EXPECT_TRUE(empty.matched);
  EXPECT_TRUE(empty.pairs.empty());
  EXPECT_EQ(empty.critical, -1);
  const Diagram large(501, {0.0, 1.0});
  EXPECT_FALSE(report::bottleneckMatching(large, large).matched);
}

}  // namespace
