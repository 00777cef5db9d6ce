// The rows and diagrams of all base points, with the rows held and with them streamed.
#include "varnholt/store/graph.h"
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/persistence/persistence.h"
#include "support/examples.h"
#include "support/grids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace varnholt;

using std::vector;

namespace {

struct SeededDraws : RandomSource {
  explicit SeededDraws(unsigned seed) : seed(seed) {}
  void reseed() override { generator.seed(seed); }
  unsigned long draw() override { return generator(); }
  unsigned seed;
  std::mt19937 generator;
};

Graph meshGraph(const std::string& name, double delta) {
  return readMeshGraph(kExamples + name, delta);
}

// The graph after the double sweep and a seeded covering, as the program leaves it before
// the rows.
Graph sampled(Graph g, unsigned seed) {
  g.computeDiameter();
  SeededDraws draws(seed);
  g.sampleBasePoints(static_cast<int>(seed % static_cast<unsigned>(g.vertexNum)), draws);
  return g;
}

struct Outcome {
  vector<Diagram> diagrams;
  vector<DiagramVertices> vertices;
  vector<int> numH0s;
  double diameter = 0;
  int farthestVertex = -1;
  double avgEdgeLength = 0;
  double epsilon = 0;
};

// Records what the phases of the rows and the diagrams report.
struct PhaseLog : ProgressObserver {
  void phaseStarted(Phase phase, long long steps) override {
    current = phase;
    announced[static_cast<int>(phase)] = steps;
  }
  void advanced(long long done) override { reported[static_cast<int>(current)].push_back(done); }
  Phase current = Phase::Diameters;
  long long announced[5] = {};
  vector<long long> reported[5];
};

Outcome run(Graph g, RowsRoute route, PhaseLog* log = nullptr) {
  Outcome o;
  computeBasePointDiagrams({{&g, {&o.diagrams, &o.vertices, &o.numH0s}}}, log, route);
  o.diameter = g.diameter;
  o.farthestVertex = g.farthestVertex;
  o.avgEdgeLength = g.avgEdgeLength;
  o.epsilon = g.epsilon;
  if (route != RowsRoute::Automatic) {
    EXPECT_TRUE(g.shortestDist.empty());
  }
  return o;
}

// The plain route: rows held, then one computeDiagram after the other.
Outcome stepByStep(Graph g) {
  Outcome o;
  g.computeShortestDistanceDj();
  for (int v : g.basePoints) {
    g.computeDiagram(v);
    o.diagrams.push_back(g.diagram);
    o.vertices.push_back(g.diagramVertices);
    o.numH0s.push_back(g.numH0);
  }
  o.diameter = g.diameter;
  o.farthestVertex = g.farthestVertex;
  o.avgEdgeLength = g.avgEdgeLength;
  o.epsilon = g.epsilon;
  return o;
}

void expectSame(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.diameter, b.diameter);
  EXPECT_EQ(a.farthestVertex, b.farthestVertex);
  EXPECT_EQ(a.avgEdgeLength, b.avgEdgeLength);
  EXPECT_EQ(a.epsilon, b.epsilon);
  EXPECT_EQ(a.numH0s, b.numH0s);
  EXPECT_EQ(a.diagrams, b.diagrams);
  EXPECT_EQ(a.vertices, b.vertices);
}

TEST(BasePointDiagrams, StreamedRowsGiveTheHeldRowsResultsBitForBit) {
  const struct {
    const char* name;
    Graph graph;
  } cases[] = {
      {"unit grid 9x7, seed 3", sampled(unitGrid(9, 7, 0.2), 3)},
      {"unit grid 12x4, every vertex a base point", sampled(unitGrid(12, 4, 1e-9), 1)},
      {"bumpy sphere, seed 5", sampled(meshGraph("bumpy_sphere.off", 0.1), 5)},
      {"torus, seed 11", sampled(meshGraph("torus.off", 0.15), 11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.graph.basePoints.size(), 2u);
    const Outcome plain = stepByStep(c.graph);
    expectSame(run(c.graph, RowsRoute::Automatic), plain);
    expectSame(run(c.graph, RowsRoute::Streamed), plain);
    expectSame(run(c.graph, RowsRoute::PartlyStreamed), plain);
  }
}

// What each phase reported, by route.
struct RouteLog {
  const char* name;
  RowsRoute route;
  PhaseLog log;
};

vector<RouteLog> logsOfBothRoutes(const Graph& g) {
  vector<RouteLog> logs = {{"held", RowsRoute::Automatic, {}},
                           {"streamed", RowsRoute::Streamed, {}},
                           {"partly streamed", RowsRoute::PartlyStreamed, {}}};
  for (RouteLog& r : logs) run(g, r.route, &r.log);
  return logs;
}

constexpr Phase kReportedPhases[] = {Phase::DistanceRows, Phase::Diagrams};

TEST(BasePointDiagrams, BothPhasesReportTheirSteps) {
  // Every vertex a base point: many rows.
  const Graph g = sampled(unitGrid(40, 40, 1e-9), 2);
  const long long steps = static_cast<long long>(g.basePoints.size());
  // On one thread every step is reported, in order. The thread count is read once per
  // process, so a child process of its own runs this part (before anything here reads it).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VARNHOLT_THREADS", "1", 1);
        vector<long long> everyStep(static_cast<size_t>(steps));
        std::iota(everyStep.begin(), everyStep.end(), 1);
        bool all = true;
        for (const RouteLog& r : logsOfBothRoutes(g))
          for (const Phase phase : kReportedPhases)
            all = all && r.log.reported[static_cast<int>(phase)] == everyStep;
        std::exit(all ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");

  for (const RouteLog& r : logsOfBothRoutes(g)) {
    SCOPED_TRACE(r.name);
    for (const Phase phase : kReportedPhases) {
      const int p = static_cast<int>(phase);
      EXPECT_EQ(r.log.announced[p], steps);
      // The calling thread reports the count of steps finished after each step it finished
      // itself: rising, none beyond the count. Under load the other workers may take every
      // step, and then it reports none.
      const vector<long long>& reported = r.log.reported[p];
      EXPECT_TRUE(std::adjacent_find(reported.begin(), reported.end(),
                                     std::greater_equal<long long>()) == reported.end());
      if (!reported.empty()) {
        EXPECT_GE(reported.front(), 1);
        EXPECT_LE(reported.back(), steps);
      }
    }
  }
}

}  // namespace
