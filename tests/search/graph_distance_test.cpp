// The Hausdorff search on hand-made stored diagrams. Every base point gets the one-point
// diagram (0, h), so that two base points lie exactly |h - h'| apart: the search must then give
// the plain Hausdorff distance between the two sets of values, computed here by brute force.
#include "varnholt/store/graph.h"
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/search/prepared_shape.h"
#include "support/examples.h"
#include "support/grids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

using namespace varnholt;

using std::pair;
using std::string;
using std::vector;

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

TEST(HausdorffSearch, AColumnWithinEpsilonOfThePreviousOneIsSkipped) {
  // Forward: row 0 in full (3), F = 0.75; row 1 spends its bound and its first entry, 0.5,
  // ends it (2). Backward: column 0 from the cache, R = 0.5; columns 1 and 2 lie at 0 from
  // the column before and are skipped after their bound (1 each). Searched, each would
  // compare row 1 anew, since the entry before it (0.5) cannot stand in.
  SearchFixture f({0.0, 0.25}, {0.75, 0.75, 0.75});
  pair<int, int> realising;
  long long comparisons = 0;
  EXPECT_EQ(f.search(realising, comparisons), 0.75);
  EXPECT_EQ(realising, std::make_pair(0, 0));
  EXPECT_EQ(comparisons, 3 + 2 + 2 * 1);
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
  Graph g = gridGraph(cols, rows, delta, [&](int, GridSide) {
    return 0.5 + static_cast<double>(random() % 100) / 100.0;
  });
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
  // A caller's bug, which a front end must not show as the user's error.
  static_assert(!std::is_base_of_v<Error, ContractError>);
  for (const PreparedShape* bad : {&empty, &missingDiagram, &badH0}) {
    EXPECT_THROW(searchVarnholtDistance(good, *bad), ContractError);
    EXPECT_THROW(searchVarnholtDistance(*bad, good), ContractError);
  }
  EXPECT_EQ(searchVarnholtDistance(good, good).distance, 0.0);
}

// --- The value is the Hausdorff distance of the base-point diagram distance ---------------------

// The diagrams of each base point, by base-point number; each diagram's H0 part comes first.
struct DiagramSet {
  vector<int> points;  // vertex ids
  vector<Diagram> diagrams;
  vector<int> numH0s;
};

// G1 and G2 holding `first` and `second` as their stored diagrams, G1's epsilon 1e-9.
struct StoredSearch {
  Graph g1;
  Graph g2;
  StoredSearch(const DiagramSet& first, const DiagramSet& second)
      : g1(vertexCount(first), 0.1, 0), g2(vertexCount(second), 0.1, 0) {
    g1.epsilon = 1e-9;
    place(g1, first);
    place(g2, second);
    g1.diagrams1 = first.diagrams;
    g1.numH0s1 = first.numH0s;
    g1.diagrams2 = second.diagrams;
    g1.numH0s2 = second.numH0s;
  }
  static int vertexCount(const DiagramSet& set) {
    return *std::max_element(set.points.begin(), set.points.end()) + 1;
  }
  static void place(Graph& g, const DiagramSet& set) {
    for (size_t r = 0; r < set.points.size(); ++r) {
      g.basePoints.push_back(set.points[r]);
      g.baseIndex[set.points[r]] = static_cast<int>(r);
    }
  }
};

struct Hausdorff {
  double value;
  pair<int, int> realising;
};

// Every base point of G1 against every base point of G2 with the library's base-point diagram
// distance (G1's computeBottleneckDistance): the larger of the largest row minimum and the
// largest column minimum, a tie going to the columns; each realised by the first row (column)
// that reaches it and that one's first nearest entry. Values within G1's epsilon count as equal:
// a later row or column replaces the value only when its minimum lies at least epsilon above,
// and a column whose diagram lies within epsilon of the previous column's is passed over.
Hausdorff bruteForceHausdorff(Graph& g1, Graph& g2) {
  const vector<int>& B1 = g1.basePoints;
  const vector<int>& B2 = g2.basePoints;
  const double eps = g1.epsilon;
  vector<vector<double>> d(B1.size(), vector<double>(B2.size()));
  for (size_t i = 0; i < B1.size(); ++i)
    for (size_t j = 0; j < B2.size(); ++j)
      d[i][j] = g1.computeBottleneckDistance(B1[i], B2[j], 1, g2);
  Hausdorff forward{-1.0, {}}, backward{-1.0, {}};
  for (size_t i = 0; i < B1.size(); ++i) {
    size_t nearest = 0;
    for (size_t j = 1; j < B2.size(); ++j)
      if (d[i][nearest] > d[i][j]) nearest = j;
    if (i == 0 || d[i][nearest] >= forward.value + eps)
      forward = {d[i][nearest], {B1[i], B2[nearest]}};
  }
  for (size_t j = 0; j < B2.size(); ++j) {
    if (j > 0 && eps > g1.computeBottleneckDistance(B2[j], B2[j - 1], 3, g2)) continue;
    size_t nearest = 0;
    for (size_t i = 1; i < B1.size(); ++i)
      if (d[nearest][j] > d[i][j]) nearest = i;
    if (j == 0 || d[nearest][j] >= backward.value + eps)
      backward = {d[nearest][j], {B1[nearest], B2[j]}};
  }
  return forward.value > backward.value ? forward : backward;
}

void expectBruteForceResult(StoredSearch& s) {
  const Hausdorff expected = bruteForceHausdorff(s.g1, s.g2);
  pair<int, int> realising;
  long long comparisons = 0;
  EXPECT_EQ(s.g1.searchVarnholtDistance(s.g2, realising, comparisons), expected.value);
  EXPECT_EQ(realising, expected.realising);
}

// Base points 0, 1, ... with the given diagrams, every point in the H0 part.
DiagramSet h0Diagrams(const vector<Diagram>& diagrams) {
  DiagramSet set;
  for (size_t r = 0; r < diagrams.size(); ++r) {
    set.points.push_back(static_cast<int>(r));
    set.diagrams.push_back(diagrams[r]);
    set.numH0s.push_back(static_cast<int>(diagrams[r].size()));
  }
  return set;
}

TEST(HausdorffSearch, DiagramsWhereTheTriangleInequalityFailsGiveTheTrueValue) {
  // Two one-point diagrams lie min(|p - p'|_inf, max(y - x, y' - x')) apart: matched, or both
  // sent to their own diagonal points at their full persistence.
  struct Case {
    const char* name;
    vector<Diagram> first, second;
    double skippedValue;  // what the search gave while it skipped by the triangle inequality
    double value;
    pair<int, int> realising;
  };
  const Case cases[] = {
      // Row 1: q = d(a1, a0) = 1 and d(a0, b1) = 0.375 let the old search skip b1 once the row
      // stood at d(a1, b0) = 0.625 = q - 0.375, yet d(a1, b1) = 0.375.
      {"one point each: a skipped entry below the row's minimum",
       {{{0.625, 1.625}}, {{0.125, 0.375}}}, {{{1.0, 1.625}}, {{0.875, 1.25}}}, 0.625, 0.375,
       {0, 0}},
      {"two points in some diagrams",
       {{{0.5, 1.5}}, {{0.0, 0.375}}, {{0.875, 1.875}, {0.125, 0.25}}},
       {{{0.125, 0.5}, {0.5, 1.25}}, {{0.625, 1.25}}}, 0.75, 0.625, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredSearch s(h0Diagrams(c.first), h0Diagrams(c.second));
    const Hausdorff expected = bruteForceHausdorff(s.g1, s.g2);
    EXPECT_EQ(expected.value, c.value);
    EXPECT_EQ(expected.realising, c.realising);
    EXPECT_GT(c.skippedValue, c.value);
    expectBruteForceResult(s);
  }
}

// `count` base points, some repeating the one before, each with 1 or 2 H0 points and 0 or 1 H1
// point on a grid of eighths (exact distances, frequent ties). Few points make a skip by the
// triangle inequality wrong often: about one search in a few hundred.
DiagramSet randomDiagrams(std::mt19937& random, int count) {
  std::uniform_int_distribution<int> coordinate(0, 8), spread(1, 8), h0(1, 2), h1(0, 1),
      repeat(0, 4);
  DiagramSet set;
  for (int r = 0; r < count; ++r) {
    if (r > 0 && repeat(random) == 0) {
      set.points.push_back(set.points.back());
      set.diagrams.push_back(set.diagrams.back());
      set.numH0s.push_back(set.numH0s.back());
      continue;
    }
    set.points.push_back(r);
    Diagram diagram;
    const int zeros = h0(random), ones = h1(random);
    for (int t = 0; t < zeros + ones; ++t) {
      const double x = coordinate(random) / 8.0;
      diagram.emplace_back(x, x + spread(random) / 8.0);
    }
    set.diagrams.push_back(diagram);
    set.numH0s.push_back(zeros);
  }
  return set;
}

TEST(HausdorffSearch, EqualsTheBruteForceHausdorffOnRandomDiagrams) {
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> size(1, 5);
  for (int trial = 0; trial < 2000; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    StoredSearch s(randomDiagrams(random, size(random)), randomDiagrams(random, size(random)));
    expectBruteForceResult(s);
    if (HasFailure()) return;
  }
}

// A graph's diagrams stored on `store` as the run stores them.
void storeAllDiagrams(Graph& g, vector<Diagram>& diagrams, vector<int>& numH0s) {
  vector<DiagramVertices> vertices;
  long long done = 0;
  g.appendAllDiagrams(diagrams, vertices, numH0s, nullptr, done);
}

Graph sampledMesh(const string& name, double delta, int start) {
  Graph g = readMeshGraph(kExamples + name, delta);
  g.computeDiameter();
  srand(static_cast<unsigned>(start));
  g.sampleBasePoints(start % g.vertexNum);
  g.computeShortestDistanceDj();
  return g;
}

TEST(HausdorffSearch, EqualsTheBruteForceHausdorffOnSmallMeshesAndGrids) {
  struct Case {
    const char* name;
    std::function<Graph()> first, second;
  };
  const Case cases[] = {
      {"sphere - torus", [] { return sampledMesh("sphere.off", 0.3, 5); },
       [] { return sampledMesh("torus.off", 0.3, 9); }},
      {"torus - bumpy sphere", [] { return sampledMesh("torus.off", 0.25, 17); },
       [] { return sampledMesh("bumpy_sphere.off", 0.3, 4); }},
      {"octahedron - sphere", [] { return sampledMesh("octahedron.off", 0.2, 1); },
       [] { return sampledMesh("sphere.off", 0.35, 2); }},
      {"two grids", [] { return sampledGrid(3, 12, 9, 0.15); },
       [] { return sampledGrid(8, 10, 10, 0.12); }},
      {"a grid and itself at another draw", [] { return sampledGrid(21, 11, 7, 0.1); },
       [] { return sampledGrid(22, 11, 7, 0.1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g1 = c.first(), g2 = c.second();
    storeAllDiagrams(g1, g1.diagrams1, g1.numH0s1);
    storeAllDiagrams(g2, g1.diagrams2, g1.numH0s2);
    const Hausdorff expected = bruteForceHausdorff(g1, g2);
    pair<int, int> realising;
    long long comparisons = 0;
    EXPECT_EQ(g1.searchVarnholtDistance(g2, realising, comparisons), expected.value);
    EXPECT_EQ(realising, expected.realising);
  }
}

}  // namespace
