// The Hausdorff search on hand-made stored diagrams. Every base point gets the one-point
// diagram (0, h), so that two base points lie exactly |h - h'| apart: the search must then give
// the plain Hausdorff distance between the two sets of values, computed here by brute force.
#include "graph.h"
#include "prepared_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {

// The heights are the base points' values; basePoints are vertex ids 0..n-1 unless given.
struct SearchFixture {
  Graph g1;
  Graph g2;

  SearchFixture(const vector<double>& values1, const vector<double>& values2,
                const vector<int>& points1 = {}, const vector<int>& points2 = {})
      : g1(vertexCount(values1, points1), 0.1, 0), g2(vertexCount(values2, points2), 0.1, 0) {
    g1.epsilon = 1e-9;
    place(g1, values1, points1, g1.diagrams1, g1.numH0s1);
    place(g2, values2, points2, g1.diagrams2, g1.numH0s2);
  }

  static int vertexCount(const vector<double>& values, const vector<int>& points) {
    if (points.empty()) return static_cast<int>(values.size());
    return *std::max_element(points.begin(), points.end()) + 1;
  }

  // Base point number r is points[r] (or r) with the diagram of its vertex's value; a vertex
  // listed twice keeps its later number.
  static void place(Graph& g, const vector<double>& values, const vector<int>& points,
                    vector<Diagram>& diagrams, vector<int>& numH0s) {
    const size_t count = points.empty() ? values.size() : points.size();
    for (size_t r = 0; r < count; ++r) {
      const int v = points.empty() ? static_cast<int>(r) : points[r];
      g.basePoints.push_back(v);
      g.baseIndex[v] = static_cast<int>(r);
      diagrams.push_back({{0.0, values[v]}});
      numH0s.push_back(1);
    }
  }

  double search(pair<int, int>& realising, long long& comparisons) {
    return g1.searchVarnholtDistance(g2, realising, comparisons);
  }

  // The same base points and diagrams as prepared shapes, G1's epsilon on the first.
  PreparedShape shape(bool first) const {
    PreparedShape s;
    s.basePoints = first ? g1.basePoints : g2.basePoints;
    s.diagrams = first ? g1.diagrams1 : g1.diagrams2;
    s.numH0s = first ? g1.numH0s1 : g1.numH0s2;
    s.epsilon = first ? g1.epsilon : g2.epsilon;
    return s;
  }
};

double bruteForceHausdorff(const vector<double>& a, const vector<double>& b) {
  auto directed = [](const vector<double>& from, const vector<double>& to) {
    double worst = 0;
    for (double x : from) {
      double nearest = std::numeric_limits<double>::max();
      for (double y : to) nearest = std::min(nearest, std::fabs(x - y));
      worst = std::max(worst, nearest);
    }
    return worst;
  };
  return std::max(directed(a, b), directed(b, a));
}

string describe(const vector<double>& values, const vector<int>& points) {
  std::ostringstream out;
  for (int v : points) out << v << ":" << values[v] << " ";
  return out.str();
}

TEST(HausdorffSearch, EqualDiagramsGiveZeroAtTheFirstBasePoints) {
  SearchFixture f({0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25});
  pair<int, int> realising;
  long long comparisons = 0;
  EXPECT_EQ(f.search(realising, comparisons), 0.0);
  EXPECT_EQ(realising, std::make_pair(0, 0));
  // Row 0 in full (4); each later row spends its bound and then stands in for its first
  // entry without a comparison (1 each); each later column spends its bound and is skipped.
  EXPECT_EQ(comparisons, 4 + 2 * 1 + 3);
}

TEST(HausdorffSearch, EqualForwardAndBackwardValuesReportTheBackwardPair) {
  // Forward: row 1 (value 0) reaches 0.5 at G2's base point 0. Backward: column 1 (value 1)
  // reaches 0.5 at G1's base point 0.
  SearchFixture f({0.5, 0.0}, {0.5, 1.0});
  pair<int, int> realising;
  long long comparisons = 0;
  EXPECT_EQ(f.search(realising, comparisons), 0.5);
  EXPECT_EQ(realising, std::make_pair(0, 1));
}

TEST(HausdorffSearch, ARowBelowTheForwardValueEndsAtItsFirstEntry) {
  // Row 0 sets F = 0.75; row 1's first entry (0) lies below it, so its other entries stay
  // uncompared until the backward pass needs them.
  SearchFixture f({0.0, 0.25}, {0.75, 0.25, 0.5});
  pair<int, int> realising;
  long long comparisons = 0;
  EXPECT_EQ(f.search(realising, comparisons), 0.5);
  // Forward: 3 + (bound 1 + entry 1). Backward: column 0 from the cache; columns 1 and 2
  // each spend a bound, then compare row 0 anew only where the cache is empty.
  EXPECT_LE(comparisons, 3 + 2 + 2 + 2);
}

TEST(HausdorffSearch, AgreesWithBruteForceOnRandomSets) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> gridValue(0, 16), size(1, 7), duplicate(0, 3);
  for (int trial = 0; trial < 2000; ++trial) {
    // Values on a grid of sixteenths, so every distance is exact and ties are common.
    vector<double> values1(8), values2(8);
    for (double& v : values1) v = gridValue(random) / 16.0;
    for (double& v : values2) v = gridValue(random) / 16.0;
    // Base-point lists with repeated vertices, as the covering can make them.
    auto drawBasePoints = [&] {
      vector<int> points(size(random));
      std::uniform_int_distribution<int> vertex(0, 7);
      for (size_t r = 0; r < points.size(); ++r)
        points[r] = r > 0 && duplicate(random) == 0 ? points[r - 1] : vertex(random);
      return points;
    };
    const vector<int> points1 = drawBasePoints(), points2 = drawBasePoints();

    vector<double> set1, set2;
    for (int v : points1) set1.push_back(values1[v]);
    for (int v : points2) set2.push_back(values2[v]);
    SCOPED_TRACE("G1 " + describe(values1, points1) + "/ G2 " + describe(values2, points2));

    SearchFixture f(values1, values2, points1, points2);
    pair<int, int> realising;
    long long comparisons = 0;
    const double distance = f.search(realising, comparisons);
    ASSERT_EQ(distance, bruteForceHausdorff(set1, set2));
    EXPECT_EQ(std::fabs(values1[realising.first] - values2[realising.second]), distance);
    const long long m = static_cast<long long>(points1.size());
    const long long k = static_cast<long long>(points2.size());
    EXPECT_LE(comparisons, m * k + (m - 1) + (k - 1));

    // The prepared-shape route runs the same search.
    const VarnholtSearchResult prepared = searchVarnholtDistance(f.shape(true), f.shape(false));
    EXPECT_EQ(prepared.distance, distance);
    EXPECT_EQ(std::make_pair(prepared.firstVertex, prepared.secondVertex), realising);
    EXPECT_EQ(prepared.comparisons, comparisons);
  }
}

// Records what the search tells its observer.
struct StepRecorder : ProgressObserver {
  vector<long long> steps;
  void advanced(long long done) override { steps.push_back(done); }
};

// A grid graph with weights drawn from `seed`, sampled, with its distance rows.
Graph sampledGrid(unsigned seed, int cols, int rows, double delta) {
  std::mt19937 random(seed);
  Graph g(cols * rows, delta, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int v = c + r * cols;
      if (c + 1 < cols) g.addEdge(v, v + 1, 0.5 + static_cast<double>(random() % 100) / 100.0);
      if (r + 1 < rows) g.addEdge(v, v + cols, 0.5 + static_cast<double>(random() % 100) / 100.0);
    }
  g.computeDiameter();
  srand(seed);
  g.sampleBasePoints(static_cast<int>(seed) % g.vertexNum);
  g.computeShortestDistanceDj();
  return g;
}

TEST(PreparedShapes, GiveTheGraphsDiagramsCountsAndSearch) {
  Graph g1 = sampledGrid(7, 9, 6, 0.2), g2 = sampledGrid(11, 7, 8, 0.15);
  const PreparedShape first = prepareShape(g1), second = prepareShape(g2);
  EXPECT_EQ(first.vertexCount, g1.vertexNum);
  EXPECT_EQ(first.edgeCount, g1.edgeNum);
  EXPECT_EQ(first.diameter, g1.diameter);
  EXPECT_EQ(first.avgEdgeLength, g1.avgEdgeLength);
  EXPECT_EQ(first.epsilon, g1.epsilon);
  EXPECT_EQ(first.basePoints, g1.basePoints);

  long long done = 0;
  vector<DiagramVertices> vertices1, vertices2;
  g1.appendAllDiagrams(g1.diagrams1, vertices1, g1.numH0s1, nullptr, done);
  g2.appendAllDiagrams(g1.diagrams2, vertices2, g1.numH0s2, nullptr, done);
  EXPECT_EQ(first.diagrams, g1.diagrams1);
  EXPECT_EQ(first.numH0s, g1.numH0s1);
  EXPECT_EQ(second.diagrams, g1.diagrams2);

  StepRecorder graphSteps, shapeSteps;
  g1.observer = &graphSteps;
  pair<int, int> realising;
  long long comparisons = 0;
  const double distance = g1.searchVarnholtDistance(g2, realising, comparisons);
  const VarnholtSearchResult found = searchVarnholtDistance(first, second, &shapeSteps);
  EXPECT_EQ(found.distance, distance);
  EXPECT_EQ(std::make_pair(found.firstVertex, found.secondVertex), realising);
  EXPECT_EQ(found.comparisons, comparisons);
  EXPECT_EQ(shapeSteps.steps, graphSteps.steps);
  EXPECT_EQ(static_cast<size_t>(shapeSteps.steps.back()),
            first.basePoints.size() + second.basePoints.size());
}

TEST(PreparedShapes, ASearchWithoutBasePointsOrWithListsThatDoNotMatchIsRefused) {
  PreparedShape good;
  good.basePoints = {0};
  good.diagrams = {{{0.0, 1.0}}};
  good.numH0s = {1};
  PreparedShape empty;
  PreparedShape missingDiagram = good;
  missingDiagram.basePoints = {0, 1};
  PreparedShape badH0 = good;
  badH0.numH0s = {2};
  for (const PreparedShape* bad : {&empty, &missingDiagram, &badH0}) {
    EXPECT_THROW(searchVarnholtDistance(good, *bad), GraphError);
    EXPECT_THROW(searchVarnholtDistance(*bad, good), GraphError);
  }
  EXPECT_EQ(searchVarnholtDistance(good, good).distance, 0.0);
}

}  // namespace
