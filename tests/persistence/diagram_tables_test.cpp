// computeDiagram and appendAllDiagrams work on packed tables of their own; the steps heightFunc,
// sortVertices, classifyVertices, pairingH0 and pairingH1 work on the graph's neighbour lists.
// Both routes must give the same pairs in the same order, bit for bit, on real meshes and on
// small graphs full of equal heights, where the vertex order falls back to the ids.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "varnholt/store/graph.h"
#include "varnholt/mesh/mesh_reader.h"
#include "support/examples.h"

using namespace varnholt;

using std::pair;
using std::vector;

namespace {

// The pairs and the diagram of base point v by the steps, assembled as a diagram is.
struct StepResult {
  vector<pair<double, double>> pairsH0, pairsH1;
  vector<pair<int, int>> verticesH0, verticesH1;
  Diagram diagram;
  DiagramVertices diagramVertices;
  int numH0 = 0;
};

StepResult runSteps(Graph& g, int v) {
  g.heightFunc(v);
  g.sortVertices();
  g.classifyVertices();
  g.pairingH0();
  g.pairingH1();
  g.diagram.clear();
  g.diagramVertices.clear();
  g.appendPersistentPairs(g.pairsH0, g.pairVerticesH0);
  g.diagram.emplace_back(0.0, g.maxHeight);
  g.diagramVertices.emplace_back(v, g.maxVertex);
  StepResult r;
  r.numH0 = static_cast<int>(g.diagram.size());
  g.appendPersistentPairs(g.pairsH1, g.pairVerticesH1);
  r.pairsH0 = g.pairsH0;
  r.pairsH1 = g.pairsH1;
  r.verticesH0 = g.pairVerticesH0;
  r.verticesH1 = g.pairVerticesH1;
  r.diagram = g.diagram;
  r.diagramVertices = g.diagramVertices;
  return r;
}

void expectSameRoutes(Graph& g, int v) {
  const StepResult steps = runSteps(g, v);
  g.computeDiagram(v);
  EXPECT_EQ(g.pairsH0, steps.pairsH0);
  EXPECT_EQ(g.pairVerticesH0, steps.verticesH0);
  EXPECT_EQ(g.pairsH1, steps.pairsH1);
  EXPECT_EQ(g.pairVerticesH1, steps.verticesH1);
  EXPECT_EQ(g.diagram, steps.diagram);
  EXPECT_EQ(g.diagramVertices, steps.diagramVertices);
  EXPECT_EQ(g.numH0, steps.numH0);
}

TEST(DiagramTables, RealMeshesGiveThePairsOfTheSteps) {
  for (const char* mesh : {"bumpy_sphere.off", "torus.off", "octahedron.off"}) {
    SCOPED_TRACE(mesh);
    Graph g = readMeshGraph(kExamples + mesh, 0.1);
    g.computeDiameter();
    g.basePoints.clear();
    const int stride = std::max(1, g.vertexNum / 12);
    for (int v = 0; v < g.vertexNum; v += stride) {
      g.baseIndex[v] = static_cast<int>(g.basePoints.size());
      g.basePoints.push_back(v);
    }
    g.computeShortestDistanceDj();
    for (const int v : g.basePoints) {
      SCOPED_TRACE("base point " + std::to_string(v));
      expectSameRoutes(g, v);
      if (::testing::Test::HasFailure()) return;
    }
    // All base points at once, in base-point order, as the one-by-one diagrams.
    vector<Diagram> diagrams;
    vector<DiagramVertices> vertices;
    vector<int> numH0s;
    long long done = 0;
    g.appendAllDiagrams(diagrams, vertices, numH0s, nullptr, done);
    ASSERT_EQ(diagrams.size(), g.basePoints.size());
    EXPECT_EQ(done, static_cast<long long>(g.basePoints.size()));
    for (size_t r = 0; r < g.basePoints.size(); ++r) {
      g.computeDiagram(g.basePoints[r]);
      EXPECT_EQ(diagrams[r], g.diagram) << "base point number " << r;
      EXPECT_EQ(vertices[r], g.diagramVertices) << "base point number " << r;
      EXPECT_EQ(numH0s[r], g.numH0) << "base point number " << r;
    }
  }
}

// Triangulated grids with a few random diagonals left out and heights drawn from a handful of
// values: many equal heights, cycles that triangles explain and cycles they do not.
TEST(DiagramTables, GridsWithEqualHeightsGiveThePairsOfTheSteps) {
  std::mt19937 rng(20251102u);
  int withCycles = 0;
  int withMerges = 0;
  for (int t = 0; t < 200; ++t) {
    const int w = 3 + static_cast<int>(rng() % 6);
    const int h = 3 + static_cast<int>(rng() % 6);
    Graph g(w * h, 0.1, 0);
    const auto id = [w](int x, int y) { return y * w + x; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (x + 1 < w) g.addEdge(id(x, y), id(x + 1, y), 1.0);
        if (y + 1 < h) g.addEdge(id(x, y), id(x, y + 1), 1.0);
        if (x + 1 < w && y + 1 < h && rng() % 3 != 0) g.addEdge(id(x, y), id(x + 1, y + 1), 1.0);
      }
    const int levels = 2 + static_cast<int>(rng() % 5);
    const int base = static_cast<int>(rng() % g.vertexNum);
    vector<double> heights(g.vertexNum);
    for (double& value : heights) value = static_cast<double>(1 + rng() % levels) / levels;
    heights[base] = 0.0;
    g.shortestDist = {heights};
    g.basePoints = {base};
    g.baseIndex[base] = 0;
    g.avgEdgeLength = (rng() % 2) ? 0.0 : 0.1;
    g.epsilon = (rng() % 2) ? 0.0 : 0.5 / levels;  // the elder rule within epsilon, too
    SCOPED_TRACE("grid " + std::to_string(t));
    expectSameRoutes(g, base);
    if (::testing::Test::HasFailure()) return;
    withCycles += !g.pairsH1.empty();
    withMerges += !g.pairsH0.empty();
  }
  // The draws must reach both pairings for the comparison to mean anything.
  EXPECT_GT(withCycles, 20);
  EXPECT_GT(withMerges, 20);
}

// Random graphs dense in triangles, with ids in no order: the links of their vertices are
// forests, single cycles and anything else (chords, several cycles, pieces), so every way of
// counting the edges among up-neighbours is met, all up or only some.
TEST(DiagramTables, DenseRandomGraphsGiveThePairsOfTheSteps) {
  std::mt19937 rng(20261222u);
  int withCycles = 0;
  for (int t = 0; t < 300; ++t) {
    const int n = 4 + static_cast<int>(rng() % 20);
    Graph g(n, 0.1, 0);
    for (int v = 1; v < n; ++v) g.addEdge(v, static_cast<int>(rng() % v), 1.0);  // connected
    const int extra = static_cast<int>(rng() % (2 * n));
    for (int e = 0; e < extra; ++e) {
      const int a = static_cast<int>(rng() % n);
      const int b = static_cast<int>(rng() % n);
      if (a != b) g.addEdge(a, b, 1.0);
    }
    const int levels = 2 + static_cast<int>(rng() % 6);
    const int base = static_cast<int>(rng() % n);
    vector<double> heights(n);
    for (double& value : heights) value = static_cast<double>(1 + rng() % levels) / levels;
    heights[base] = 0.0;
    g.shortestDist = {heights};
    g.basePoints = {base};
    g.baseIndex[base] = 0;
    g.avgEdgeLength = 0.0;
    g.epsilon = (rng() % 2) ? 0.0 : 0.5 / levels;
    SCOPED_TRACE("graph " + std::to_string(t));
    expectSameRoutes(g, base);
    if (::testing::Test::HasFailure()) return;
    withCycles += !g.pairsH1.empty();
  }
  EXPECT_GT(withCycles, 100);
}

// The vertex order spreads the heights over buckets between the lowest and the highest: heights
// crowded into one bucket, many equal ones, and heights that are not finite (no buckets at all)
// must still give the order of the steps.
TEST(DiagramTables, CrowdedEqualAndInfiniteHeightsGiveThePairsOfTheSteps) {
  Graph g = readMeshGraph(kExamples + "bumpy_sphere.off", 0.1);
  g.computeDiameter();
  const int base = 0;
  g.basePoints = {base};
  g.baseIndex.assign(g.vertexNum, -1);
  g.baseIndex[base] = 0;
  g.computeShortestDistanceDj();
  const vector<double> row = g.shortestDist[0];
  const auto transformed = [&](auto change) {
    vector<double> heights(row);
    for (int v = 0; v < g.vertexNum; ++v) heights[v] = change(v, row[v]);
    return heights;
  };
  const vector<vector<double>> cases = {
      // all but the farthest vertex within a millionth of the base point
      transformed([](int, double x) { return x == 1.0 ? 1.0 : x * 1e-6; }),
      // a dozen levels only
      transformed([](int, double x) { return std::floor(x * 12) / 12; }),
      // every seventh vertex infinitely high
      transformed([](int v, double x) { return v % 7 == 3 ? INFINITY : x; }),
  };
  for (size_t t = 0; t < cases.size(); ++t) {
    SCOPED_TRACE("case " + std::to_string(t));
    g.shortestDist = {cases[t]};
    expectSameRoutes(g, base);
  }
}

TEST(DiagramTables, ZeroOfEitherSignTiesAndFallsBackToTheIds) {
  // A wheel: hub 0 and rim 1..6. -0 equals 0, so vertices 0, 2 and 5 tie and their ids decide.
  Graph g(7, 0.1, 0);
  for (int r = 1; r <= 6; ++r) {
    g.addEdge(0, r, 1.0);
    g.addEdge(r, r % 6 + 1, 1.0);
  }
  g.shortestDist = {{0.0, 0.5, -0.0, 0.25, 0.5, 0.0, 0.75}};
  g.basePoints = {0};
  g.baseIndex[0] = 0;
  expectSameRoutes(g, 0);
  g.computeDiagram(0);
  EXPECT_EQ(g.maxVertex, 6);
}

TEST(DiagramTables, AnEdgeAddedAfterADiagramIsSeenByTheNext) {
  // A path 0-1-2-3 from 0 has no cycle; closing it to a four-cycle makes one.
  Graph g(4, 0.1, 0);
  g.addEdge(0, 1, 1.0);
  g.addEdge(1, 2, 1.0);
  g.addEdge(2, 3, 1.0);
  g.shortestDist = {{0.0, 0.25, 0.5, 0.75}};
  g.basePoints = {0};
  g.baseIndex[0] = 0;
  g.computeDiagram(0);
  EXPECT_TRUE(g.pairsH1.empty());
  g.addEdge(3, 0, 1.0);
  g.shortestDist = {{0.0, 0.25, 0.5, 0.25}};
  expectSameRoutes(g, 0);
  EXPECT_EQ(g.pairsH1.size(), 1u);
}

}  // namespace
