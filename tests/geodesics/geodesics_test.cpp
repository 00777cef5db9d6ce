// Shortest-path rows, the double-sweep diameter, the range search and base-point sampling.
#include "varnholt/store/graph.h"
#include "varnholt/geodesics/geodesics.h"
#include "varnholt/geodesics/distance_rows.h"
#include "varnholt/geodesics/node_heap.h"
#include "support/address_limit.h"
#include "support/grids.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <tuple>

using namespace varnholt;

using std::pair;
using std::string;
using std::vector;

namespace {

using Edge = std::tuple<int, int, double>;

// Edges go in one by one in list order; the tie-break test further down builds its star so that
// vertex 0's neighbours come in that order. A vertex that no edge names stays in the graph without
// neighbours, which the tests on graphs in pieces rely on.
Graph graphOf(int n, const vector<Edge>& edges, double delta = 0.1) {
  Graph g(n, delta, 0);
  for (const auto& [a, b, w] : edges) g.addEdge(a, b, w);
  return g;
}

// The n - 1 unit edges put i and j exactly |i - j| apart, so the true diameter is n - 1 and
// expected values can be worked out by hand. For n of 0 or 1 the loop adds no edge.
Graph pathGraph(int n, double delta) {
  vector<Edge> edges;
  for (int v = 0; v + 1 < n; ++v) edges.emplace_back(v, v + 1, 1.0);
  return graphOf(n, edges, delta);
}

// Weights 0.1 to 10.09 in steps of 0.01, from the raw generator output (the same on every
// standard library).
double drawWeight(std::mt19937& rng) { return 0.1 + static_cast<double>(rng() % 1000) / 100.0; }

// A random spanning tree plus `extraEdges` random edges: connected, with cycles.
Graph randomGraph(unsigned seed, int n, int extraEdges, double delta) {
  // The same seed gives the same graph. Each draw has a statement of its own because C++ leaves
  // the evaluation order of function arguments open; drawing inside the addEdge call could give
  // different graphs on different compilers.
  std::mt19937 rng(seed);
  Graph g(n, delta, 0);
  for (int v = 1; v < n; ++v) {
    // u lies in 0..v-1, so each vertex is tied to one that is already in the tree, and the graph
    // is connected before any extra edge is added. Starting the loop at v = 1 also keeps the
    // modulus above zero.
    const int u = static_cast<int>(rng() % v);
    const double w = drawWeight(rng);
    g.addEdge(u, v, w);
  }
  for (int i = 0; i < extraEdges; ++i) {
    // Nothing keeps a and b apart, so a draw may give a loop or repeat an edge that exists.
    const int a = static_cast<int>(rng() % n);
    const int b = static_cast<int>(rng() % n);
    const double w = drawWeight(rng);
    g.addEdge(a, b, w);
  }
  return g;
}

struct NamedGraph {
  string name;
  Graph graph;
};

// The seeds are fixed, so two calls differ only in delta. The members cover ties in plenty (unit
// grid), hardly any ties (drawn weights), a graph without cycles (path), and four random graphs of
// 30, 35, 40 and 45 vertices with 10 to 40 extra edges.
vector<NamedGraph> graphFamily(double delta) {
  vector<NamedGraph> family;
  family.push_back({"unit grid 6x5 (many equal distances)", unitGrid(6, 5, delta)});
  std::mt19937 rng(7);
  family.push_back({"weighted grid 7x4",
                    gridGraph(7, 4, delta, [&](int, GridSide) { return drawWeight(rng); })});
  family.push_back({"unit path of 9", pathGraph(9, delta)});
  for (unsigned seed = 1; seed <= 4; ++seed)
    family.push_back({"random graph, seed " + std::to_string(seed),
                      randomGraph(seed, 25 + 5 * seed, 10 * seed, delta)});
  return family;
}

// Dijkstra by another route: a std::priority_queue with stale entries skipped.
vector<double> referenceDistances(const Graph& g, int source) {
  using Entry = pair<double, int>;
  // A vertex that the source cannot reach keeps infinity. The distances are plain sums of weights,
  // not divided by the diameter as the graph's own rows are.
  vector<double> dist(g.vertexNum, std::numeric_limits<double>::infinity());
  std::priority_queue<Entry, vector<Entry>, std::greater<Entry>> queue;
  dist[source] = 0.0;
  queue.push({0.0, source});
  while (!queue.empty()) {
    const auto [d, u] = queue.top();
    queue.pop();
    // The queue has no decrease operation, so an improved vertex is pushed again and its older,
    // larger entry stays behind. Such an entry is recognised here by being above the distance
    // already recorded.
    if (d > dist[u]) continue;
    for (const Vertex& entry : g.adjLists[u].neighbors) {
      const double candidate = d + entry.weight;
      // The strict comparison keeps a path of equal length from pushing the vertex a second time.
      if (candidate < dist[entry.id]) {
        dist[entry.id] = candidate;
        queue.push({candidate, entry.id});
      }
    }
  }
  return dist;
}

// Delta is a fraction of the diameter, and a vertex at exactly that fraction is outside. The
// diameter must have been measured, as it is the divisor. On a path of five with delta 0.25, a
// neighbour gives 0.25 > 1 / 4, which is false.
bool inRange(const Graph& g, const vector<double>& distFromCentre, int u) {
  return g.delta > distFromCentre[u] / g.diameter;
}

// ---------------------------------------------------------------------------------------------
// Shortest-path rows and the double sweep
// ---------------------------------------------------------------------------------------------

TEST(DoubleSweep, PathOfThree) {
  Graph g = pathGraph(3, 0.1);
  EXPECT_EQ(g.computeDiameter(), 2.0);
  EXPECT_EQ(g.diameter, 2.0);
  // The second sweep, from 2, ends at 0 at the same distance: it changes nothing.
  EXPECT_EQ(g.farthestVertex, 2);
  // The double sweep leaves one base point behind, the far end of its first run, together with
  // that point's finished row.
  EXPECT_EQ(g.basePoints, vector<int>({2}));
  EXPECT_EQ(g.baseIndex[2], 0);
  ASSERT_EQ(g.shortestDist.size(), 1u);
  // The row holds the distances from vertex 2, which are 2, 1 and 0, divided by the diameter 2.
  EXPECT_EQ(g.shortestDist[0], vector<double>({1.0, 0.5, 0.0}));
  // Two edges of total length 2 average 1, and divided by the diameter 2 that is 0.5. Epsilon is
  // this average over 10^7.
  EXPECT_EQ(g.avgEdgeLength, 0.5);
  EXPECT_EQ(g.epsilon, 5e-8);
}

struct SweepCase {
  const char* name;
  int n;
  vector<Edge> edges;
  double diameter;
  int farthest;   // from the run that last raised the diameter
  int baseZero;   // the far end of the first sweep
  vector<double> row0;
};

// The two far ends differ when the second sweep wins. With edges 0-1 of 1 and 0-2 of 2, the run
// from 0 ends at 2 with distance 2, then the run from 2 ends at 1 with distance 3. Vertex 2
// becomes base point 0, vertex 1 is the farthest vertex, and the row from 2 is 2/3, 3/3, 0.
TEST(DoubleSweep, FarEndOfTheFirstSweepIsBasePointZero) {
  const SweepCase cases[] = {
      {"second sweep ties: nothing changes", 4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, 3, 3, 3,
       {1, 2.0 / 3, 1.0 / 3, 0}},
      {"second sweep raises the diameter", 3, {{0, 1, 1}, {0, 2, 2}}, 3, 1, 2, {2.0 / 3, 1, 0}},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = graphOf(c.n, c.edges);
    EXPECT_EQ(g.computeDiameter(), c.diameter);
    EXPECT_EQ(g.farthestVertex, c.farthest);
    EXPECT_EQ(g.basePoints, vector<int>({c.baseZero}));
    EXPECT_EQ(g.baseIndex[c.baseZero], 0);
    ASSERT_EQ(g.shortestDist.size(), 1u);
    EXPECT_EQ(g.shortestDist[0], c.row0);
  }
}

// The id of the node that leaves `heap` last.
int lastOut(NodeHeap& heap) {
  // The heap is emptied on the way, as it comes by reference; an empty one gives -1.
  int last = -1;
  while (!heap.empty()) {
    last = heap.top().id;
    heap.pop();
  }
  return last;
}

// Among vertices at the same greatest distance, the heap's own tie order decides which one is
// finalised last. The expected id is therefore not written down but found by replaying the run's
// pushes and pops on a NodeHeap.
TEST(ShortestDistance, OnlyTheVertexFinalisedLastCanBeFarthest) {
  // Star 0-1, 0-2, 0-3, all of length 1: the heap gets 1, 2, 3 in list order.
  {
    NodeHeap heap;
    heap.push(node(0, 0));
    heap.pop();
    heap.push(node(1, 1));
    heap.push(node(2, 1));
    heap.push(node(3, 1));
    const int expected = lastOut(heap);
    ASSERT_NE(expected, 1);  // else the first of the tied vertices would pass as well

    Graph g = graphOf(4, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}});
    // Setting the base points by hand skips the double sweep, so the diameter and the farthest
    // vertex come from this one run alone.
    g.basePoints = {0};
    g.computeShortestDistanceDj();
    EXPECT_EQ(g.diameter, 1.0);
    EXPECT_EQ(g.farthestVertex, expected);
  }
  // 1 reaches 1.5 only through a decrease (0-1 is 2, 0-2-1 is 1 + 0.5); 3 and 4 lie at 1.5 too.
  {
    NodeHeap heap;
    heap.push(node(0, 0));
    heap.pop();
    // The handle is kept because vertex 1 goes in at 2 and has to be lowered while it is still in
    // the heap.
    NodeHeap::handle_type one = heap.push(node(1, 2));
    heap.push(node(2, 1));
    heap.push(node(3, 1.5));
    heap.push(node(4, 1.5));
    heap.pop();  // 2
    (*one).dist = 1.5;
    // The key was lowered through the handle just before; decrease then moves the node to the
    // place its new key calls for. Without this call the heap would still be ordered by the old
    // key 2.
    heap.decrease(one);
    const int expected = lastOut(heap);

    // Vertex 0's edges are listed in the order of the pushes above, and 2-1 comes last, so the
    // real run meets the vertices in the replayed order.
    Graph g = graphOf(5, {{0, 1, 2}, {0, 2, 1}, {0, 3, 1.5}, {0, 4, 1.5}, {2, 1, 0.5}});
    g.basePoints = {0};
    g.computeShortestDistanceDj();
    EXPECT_EQ(g.diameter, 1.5);
    EXPECT_EQ(g.farthestVertex, expected);
  }
}

// The rows' two queues, the ring of buckets (where the sides' lengths and the diameter allow it)
// and the radix heap, against Dijkstra by another route from every source, bit for bit: equal
// and nearly equal sums, sides of one length and of many.
TEST(ShortestDistance, TheRowsOnBothQueuesAreTheReferenceDistancesBitForBit) {
  // One generator serves several cases, so the weights of a later case depend on how many draws
  // the earlier ones took. Reordering the cases changes their graphs.
  std::mt19937 rng(11);
  // 2^-40 is about 9e-13, well above the spacing of doubles near 1, so the two sides are distinct
  // numbers, yet sums over them differ only far behind the decimal point. A queue that treated
  // near ties as ties would show up in the comparison.
  const double nearOne = 1 + std::ldexp(1.0, -40);
  const double nearSide[] = {1.0, nearOne, 1.25, 1.25 + std::ldexp(1.0, -38)};
  struct Case {
    string name;
    Graph graph;
    bool ring;  // whether the rows run on the ring
  };
  vector<Case> cases;
  cases.push_back({"mesh grid 30x30, sides 1 and 1.5",
                   gridGraph(30, 30, 0.1,
                             [](int, GridSide side) { return side == GridSide::Diagonal ? 1.5 : 1.0; },
                             true),
                   true});
  cases.push_back({"mesh grid 25x25, nearly equal sides",
                   gridGraph(25, 25, 0.1, [&](int, GridSide) { return nearSide[rng() % 4]; }, true),
                   true});
  cases.push_back({"mesh grid 30x20, sides 1 to 1.99",
                   gridGraph(30, 20, 0.1,
                             [&](int, GridSide) { return 1 + static_cast<double>(rng() % 100) / 100; },
                             true),
                   true});
  cases.push_back({"mesh grid 20x20, one side a billionth of the others",
                   gridGraph(20, 20, 0.1,
                             [](int v, GridSide side) {
                               return v == 210 && side == GridSide::Right ? 1e-9 : 1.0;
                             },
                             true),
                   false});
  cases.push_back({"random graph, seed 3", randomGraph(3, 40, 30, 0.1), false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph& g = c.graph;
    // The diameter has to be known first, since the ring is laid out from it.
    g.computeDiameter();
    // The same adjacency lists are prepared twice. Given a diameter, the rows may use the ring;
    // without one there must be no ring buckets, which forces the radix heap.
    const rows::LocalEdges ring(g.adjLists, g.diameter);
    const rows::LocalEdges radix(g.adjLists);
    EXPECT_EQ(ring.ringBuckets > 0, c.ring);
    EXPECT_EQ(radix.ringBuckets, 0u);
    // The work area is shared by both queues and by all sources, so anything a run leaves behind
    // would spoil a later row and be noticed.
    rows::LocalRunWork work(g.vertexNum);
    vector<double> row(g.vertexNum);
    for (int source = 0; source < g.vertexNum; ++source) {
      const vector<double> expected = referenceDistances(g, source);
      const double farthest = *std::max_element(expected.begin(), expected.end());
      for (const rows::LocalEdges* graph : {&ring, &radix}) {
        // The run returns the greatest distance in plain length, before any division by a
        // diameter.
        EXPECT_EQ(rows::runLocalShortestPaths(*graph, source, work), farthest);
        // With 1.0 the copied row keeps its plain lengths, so it can be compared with the
        // reference by exact equality.
        rows::copyRow(*graph, work, 1.0, row.data());
        ASSERT_EQ(row, expected) << "from vertex " << source << (graph == &ring ? ", ring" : "");
      }
    }
  }
}

// The exception must carry the source, the smallest unreached id and the same facts in its text.
// In the third case the run from 3 reaches 2 and 4 but neither 0 nor 1, so 0 is named.
TEST(ShortestDistance, AGraphInPiecesThrowsNamingTheUnreachedVertex) {
  const struct {
    const char* name;
    int n;
    vector<Edge> edges;
    int source;
    int unreached;  // the smallest id the run from `source` cannot reach
  } cases[] = {
      {"source without neighbours", 3, {{1, 2, 1}}, 0, 1},
      {"two components", 4, {{0, 1, 1}, {2, 3, 1}}, 0, 2},
      {"a run from the second component", 5, {{0, 1, 1}, {2, 3, 1}, {3, 4, 2}}, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Graph rows = graphOf(c.n, c.edges);
    rows.basePoints = {c.source};
    try {
      rows.computeShortestDistanceDj();
      ADD_FAILURE() << "no exception";
    } catch (const GraphNotConnected& pieces) {
      // A graph measured on its own has number 0, and the message then speaks of "the graph"
      // without a number.
      EXPECT_EQ(pieces.graphNumber, 0);
      EXPECT_EQ(pieces.vertex, c.unreached);
      EXPECT_EQ(pieces.source, c.source);
      EXPECT_EQ(string(pieces.what()),
                "the graph of " + std::to_string(c.n) + " vertices is not connected: vertex " +
                    std::to_string(c.unreached) + " cannot be reached from vertex " +
                    std::to_string(c.source));
    }
    // A fresh graph keeps the sweep's result apart from whatever the refused run above left in the
    // first one.
    Graph sweep = graphOf(c.n, c.edges);
    EXPECT_THROW(sweep.computeDiameter(), GraphNotConnected);
  }
}

TEST(ShortestDistance, TheDiametersOfTwoGraphsNameTheGraphInPieces) {
  const Graph connected = pathGraph(4, 0.1);
  const Graph inPieces = graphOf(4, {{0, 1, 1}, {2, 3, 1}});
  const struct {
    const char* name;
    Graph first, second;
    int graphNumber;
    const char* message;
  } cases[] = {
      {"the second", connected, inPieces, 2,
       "graph 2 (4 vertices) is not connected: vertex 2 cannot be reached from vertex 0"},
      {"both: the first is named", inPieces, inPieces, 1,
       "graph 1 (4 vertices) is not connected: vertex 2 cannot be reached from vertex 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const and hold the graphs themselves, while measuring changes a graph, so each
    // case works on copies.
    Graph g1 = c.first, g2 = c.second;
    try {
      computeDiameters(g1, g2);
      ADD_FAILURE() << "no exception";
    } catch (const GraphNotConnected& pieces) {
      EXPECT_EQ(pieces.graphNumber, c.graphNumber);
      EXPECT_STREQ(pieces.what(), c.message);
      // The sweep counted the pieces for the line that explains them.
      EXPECT_EQ(pieces.pieces, "cannot be reached from vertex 0; the graph is not connected: 2 "
                               "pieces, of 2 and 2 vertices");
    }
  }
}

// The rows can be scaled only once all runs are done. Were row 0 divided by the diameter known at
// its own time, it would stand on another scale than row 1 after the second run raised the
// diameter.
TEST(ShortestDistance, RowsOfAllBasePointsShareTheFinalDiameter) {
  // Find a base point whose eccentricity exceeds the double-sweep estimate, so that the
  // second call raises the diameter after row 0 has been computed.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Graph g = randomGraph(seed, 30, 12, 0.1);
    const double estimate = g.computeDiameter();
    int raiser = -1;
    double raised = 0.0;
    // The loop ends at the first vertex that beats the estimate, so `raised` still holds that
    // vertex's greatest distance when it is used below.
    for (int v = 0; v < g.vertexNum && raiser < 0; ++v) {
      const vector<double> d = referenceDistances(g, v);
      raised = *std::max_element(d.begin(), d.end());
      if (raised > estimate) raiser = v;
    }
    // For this seed the double sweep already found the true diameter, so the graph cannot show the
    // effect.
    if (raiser < 0) continue;
    SCOPED_TRACE("random graph, seed " + std::to_string(seed));
    const int a = g.basePoints[0];
    // The order matters: the old base point comes first, and its run stays at or below the
    // estimate; only the second run raises the diameter.
    g.basePoints = {a, raiser};
    g.computeShortestDistanceDj();
    EXPECT_EQ(g.diameter, raised);
    ASSERT_EQ(g.shortestDist.size(), 2u);
    for (int r = 0; r < 2; ++r) {
      const vector<double> d = referenceDistances(g, g.basePoints[r]);
      for (int v = 0; v < g.vertexNum; ++v) {
        EXPECT_EQ(g.shortestDist[r][v], d[v] / raised);
        EXPECT_GE(g.shortestDist[r][v], 0.0);
        EXPECT_LE(g.shortestDist[r][v], 1.0);
      }
      EXPECT_EQ(g.shortestDist[r][g.basePoints[r]], 0.0);
    }
    // The average edge length has to follow the raised diameter as well, and epsilon follows the
    // average.
    EXPECT_EQ(g.avgEdgeLength, (g.totalEdgeLength / g.edgeNum) / raised);
    EXPECT_EQ(g.epsilon, g.avgEdgeLength / kEpsilonDivisor);
    return;
  }
  // Reaching this line means that nothing was checked, so the test fails instead of passing empty.
  FAIL() << "no random graph whose double sweep underestimates the diameter";
}

TEST(ShortestDistance, LaterCallBelowTheDiameterKeepsIt) {
  Graph g = pathGraph(5, 0.1);  // diameter 4, far end of the first sweep 4
  g.computeDiameter();
  const int farthest = g.farthestVertex;
  g.basePoints = {4, 2, 1};
  g.computeShortestDistanceDj();
  EXPECT_EQ(g.diameter, 4.0);
  // The run from 4 ends at 0 with distance 4, equal to the diameter. A tie must not replace the
  // farthest vertex, which therefore stays 4.
  EXPECT_EQ(g.farthestVertex, farthest);
  ASSERT_EQ(g.shortestDist.size(), 3u);
  EXPECT_EQ(g.shortestDist[0], vector<double>({1, 0.75, 0.5, 0.25, 0}));
  // From vertex 2 the distances are 2, 1, 0, 1, 2; they are divided by the graph's diameter 4, not
  // by this row's own greatest distance, so the row peaks at 0.5.
  EXPECT_EQ(g.shortestDist[1], vector<double>({0.5, 0.25, 0, 0.25, 0.5}));
  EXPECT_EQ(g.shortestDist[2], vector<double>({0.25, 0, 0.25, 0.5, 0.75}));
  EXPECT_EQ(g.avgEdgeLength, 0.25);
}

// Epsilon is the average edge length divided by 10^7. Multiplying by 1e-7 instead gives
// another double for these paths' averages 1/3, 1/6 and 1/12, as for about 3 values in 10.
TEST(ShortestDistance, EpsilonIsTheAverageEdgeLengthDividedByTenToTheSeven) {
  for (int n : {4, 7, 13}) {
    for (const vector<int>& basePoints : {vector<int>{0}, vector<int>{0, n - 1}}) {
      SCOPED_TRACE("path of " + std::to_string(n) + ", " +
                   std::to_string(basePoints.size()) + " base points");
      Graph g = pathGraph(n, 0.1);
      g.computeDiameter();
      g.basePoints = basePoints;
      g.computeShortestDistanceDj();
      // The unit edges average 1, and the diameter is n - 1.
      const double average = 1.0 / (n - 1);
      ASSERT_EQ(g.avgEdgeLength, average);
      ASSERT_NE(average / 1e7, average * 1e-7);  // the case tells the two apart
      EXPECT_EQ(g.epsilon, average / 1e7);
    }
  }
}

// A full table for 100000 vertices would take 10^10 doubles, or 80 GB. The test can pass only if
// rows are allocated per base point.
TEST(ShortestDistance, RowsAreMadeOnlyForBasePoints) {
  Graph g(100000, 0.1, 0);
  EXPECT_TRUE(g.shortestDist.empty());
  const int cols = 400, rows = 250;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int v = c + r * cols;
      if (c + 1 < cols) g.addEdge(v, v + 1, 1.0);
      if (r + 1 < rows) g.addEdge(v, v + cols, 1.0);
    }
  // A vertex id is column + row * 400, so the centre is 50200 and the far corner 99999. With unit
  // edges, a distance is the column difference plus the row difference.
  const int corner = 0, centre = 200 + 125 * cols, farCorner = cols * rows - 1;
  g.basePoints = {corner, centre, farCorner};
  g.computeShortestDistanceDj();
  ASSERT_EQ(g.shortestDist.size(), 3u);
  for (const vector<double>& row : g.shortestDist) EXPECT_EQ(row.size(), 100000u);
  // Corner to corner is 399 + 249 = 648. The centre is 200 + 125 = 325 from the first corner and
  // 199 + 124 = 323 from the far one.
  EXPECT_EQ(g.diameter, 648.0);
  EXPECT_EQ(g.shortestDist[0][farCorner], 1.0);
  EXPECT_EQ(g.shortestDist[1][corner], 325.0 / 648.0);
  EXPECT_EQ(g.shortestDist[2][centre], (199.0 + 124.0) / 648.0);
}

#if !defined(__SANITIZE_ADDRESS__)
// In a death-test child: computes the rows with the address space held to 64 MB above what
// the process has; exits 3 with the message on standard error when the rows are refused.
[[noreturn]] void computeRowsUnderAddressLimit(int vertices, int basePointCount) {
  // The graph and the base-point list are built before the limit is set, so that the rows are what
  // runs out of room.
  Graph g = pathGraph(vertices, 0.1);
  // All base points are vertex 0. Repeats still count as rows of their own, which makes the demand
  // large without a large graph.
  g.basePoints.assign(basePointCount, 0);
  limitAddressSpaceTo(rlim_t{64} << 20);
  try {
    g.computeShortestDistanceDj();
  } catch (const MemoryError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    // _Exit leaves the child at once, without running exit handlers or static destructors under
    // the tight limit.
    std::_Exit(3);
  }
  // Code 0 means that the rows were granted, which the caller's expected code 3 turns into a
  // failure.
  std::_Exit(0);
}
#endif

// Googletest runs suites whose names end in DeathTest ahead of the others. The address limit is
// set in the child process, so the remaining tests keep their memory.
TEST(ShortestDistanceDeathTest, RowsBeyondMemoryAreReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  // 5000 rows of 20000 doubles: 800 MB, where 64 MiB (67 MB) less what the graph took since
  // can be had.
  EXPECT_EXIT(computeRowsUnderAddressLimit(20000, 5000), ::testing::ExitedWithCode(3),
              "^cannot allocate the distance rows: 5000 base points x 20000 vertices need "
              "800 MB \\(8 bytes each\\) and 6[0-7] MB can be had; use a larger delta\n$");
#endif
}

// One vertex, no vertex, and a single edge of length zero would all give a diameter of 0, by which
// the rows could not be divided.
TEST(DoubleSweep, GraphWithoutLengthIsRefused) {
  Graph single(1, 0.1, 0);
  EXPECT_THROW(single.computeDiameter(), GraphError);
  Graph empty(0, 0.1, 0);
  EXPECT_THROW(empty.computeDiameter(), GraphError);
  Graph flat = graphOf(2, {{0, 1, 0.0}});
  EXPECT_THROW(flat.computeDiameter(), GraphError);
}

// ---------------------------------------------------------------------------------------------
// Range search
// ---------------------------------------------------------------------------------------------

TEST(RangeSearch, AgreesWithReferenceDijkstra) {
  for (NamedGraph& item : graphFamily(0.1)) {
    SCOPED_TRACE(item.name);
    Graph& g = item.graph;
    g.computeDiameter();
    // The search only answers a question: the base points must be the same after all the calls as
    // before them.
    const vector<int> basePointsBefore = g.basePoints;
    // The diameter stays as measured while delta changes. Delta 1.0 still leaves out a vertex at
    // exactly the diameter, because the comparison is strict; 1.5 takes in everything.
    for (double delta : {0.05, 0.2, 0.5, 1.0, 1.5}) {
      g.delta = delta;
      for (int v = 0; v < g.vertexNum; v += 3) {
        SCOPED_TRACE("delta " + std::to_string(delta) + ", centre " + std::to_string(v));
        const vector<double> d = referenceDistances(g, v);
        const vector<int> found = g.computeNeighborInRange(v);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0], v);
        std::set<int> expected;
        for (int u = 0; u < g.vertexNum; ++u)
          if (inRange(g, d, u)) expected.insert(u);
        EXPECT_EQ(std::set<int>(found.begin(), found.end()), expected);
        // The set comparison above hides repeats, so the sizes are compared too.
        EXPECT_EQ(found.size(), expected.size()) << "a vertex is listed twice";
        // Distances may repeat but not fall along the list; vertices at equal distance may come in
        // either order.
        for (size_t i = 1; i < found.size(); ++i)
          EXPECT_LE(d[found[i - 1]], d[found[i]]) << "not in finalisation order";
      }
    }
    EXPECT_EQ(g.basePoints, basePointsBefore);
  }
}

TEST(RangeSearch, BoundaryIsStrict) {
  // 0.25 and 1/4 are the same double, so no rounding can push the neighbours across the boundary.
  Graph g = pathGraph(5, 0.25);  // neighbours lie at exactly 1/4 of the diameter
  g.computeDiameter();
  for (int v = 0; v < 5; ++v) EXPECT_EQ(g.computeNeighborInRange(v), vector<int>({v}));
}

// ---------------------------------------------------------------------------------------------
// Greedy covering
// ---------------------------------------------------------------------------------------------

// What holds for every draw of the covering from `start`.
void expectCovering(Graph& g, int start) {
  // The double sweep must have run before, since it supplies base point 0; at() throws if the list
  // is empty.
  const int baseZero = g.basePoints.at(0);
  g.sampleBasePoints(start);
  const vector<int>& bp = g.basePoints;
  EXPECT_EQ(bp[0], baseZero);
  ASSERT_GE(bp.size(), 2u);
  // Each base point after the first covers at least itself and was uncovered when chosen, so there
  // are at most as many of them as vertices. Base point 0 adds one more and may be repeated later.
  EXPECT_LE(bp.size(), static_cast<size_t>(g.vertexNum) + 1);
  EXPECT_EQ(bp[1], start);
  vector<bool> covered(g.vertexNum, false);
  // The loop starts at 1 because base point 0 does not take part in the covering: its range is not
  // marked, and the later points must cover everything by themselves.
  for (size_t i = 1; i < bp.size(); ++i) {
    EXPECT_FALSE(covered[bp[i]]) << "base point " << i << " lies in an earlier range";
    const vector<double> d = referenceDistances(g, bp[i]);
    for (int u = 0; u < g.vertexNum; ++u)
      if (inRange(g, d, u)) covered[u] = true;
  }
  EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0) << "a vertex is uncovered";
  for (size_t i = 0; i < bp.size(); ++i) {
    // This is the last position of the id in the list. In {4, 2, 0, 4}, the search from the back
    // finds 4 at offset 0, giving 4 - 1 - 0 = 3. A vertex listed twice must carry its later number
    // in baseIndex.
    const size_t last = bp.size() - 1 - (std::find(bp.rbegin(), bp.rend(), bp[i]) - bp.rbegin());
    EXPECT_EQ(g.baseIndex[bp[i]], static_cast<int>(last));
  }
}

TEST(Covering, EveryVertexCoveredAndEveryLaterBasePointUncovered) {
  for (double delta : {0.05, 0.15, 0.4}) {
    for (NamedGraph& item : graphFamily(delta)) {
      SCOPED_TRACE(item.name + ", delta " + std::to_string(delta));
      item.graph.computeDiameter();
      expectCovering(item.graph, item.graph.vertexNum / 2);
    }
  }
}

TEST(Covering, PathOfFiveFromTheMiddle) {
  // The radius is 0.3 * 4 = 1.2, so the range of 2 is {1, 2, 3}. Vertices 0 and 4 remain, neither
  // covers the other, and the draw decides their order. Vertex 4 is also base point 0 and so
  // appears twice.
  Graph g = pathGraph(5, 0.3);
  g.computeDiameter();
  expectCovering(g, 2);
  const bool zeroFirst = g.basePoints == vector<int>({4, 2, 0, 4});
  EXPECT_TRUE(zeroFirst || g.basePoints == vector<int>({4, 2, 4, 0}));
  EXPECT_EQ(g.baseIndex[4], zeroFirst ? 3 : 2);
}

// The covering with reference ranges and the generator seeded with `seed`.
vector<int> referenceCovering(const Graph& g, int start, unsigned seed) {
  // The copy carries over base point 0, but its range is not removed from the remaining vertices.
  vector<int> basePoints = g.basePoints;
  // The set is kept in ascending order, so a drawn number k means the k-th smallest id left.
  // Another container order would turn the same draws into other base points.
  std::set<int> remaining;
  for (int v = 0; v < g.vertexNum; ++v) remaining.insert(v);
  srand(seed);
  int cur = start;
  while (true) {
    basePoints.push_back(cur);
    const vector<double> d = referenceDistances(g, cur);
    for (int u = 0; u < g.vertexNum; ++u)
      if (inRange(g, d, u)) remaining.erase(u);
    if (remaining.empty()) return basePoints;
    // A centre lies in its own range while delta is above zero, so the set shrinks in each round
    // and the loop ends. The modulus cannot be zero, as an empty set has returned already.
    cur = *std::next(remaining.begin(), rand() % remaining.size());
  }
}

TEST(Covering, DrawsComeFromTheClockSeededGenerator) {
  const struct {
    const char* name;
    // Each attempt needs a new graph, because sampling extends the base points of the one it is
    // given.
    std::function<Graph()> make;
    int start;
  } cases[] = {
      {"path of five, delta 0.3", [] { return pathGraph(5, 0.3); }, 2},
      {"random graph, delta 0.08", [] { return randomGraph(11, 60, 30, 0.08); }, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool checked = false;
    for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
      Graph g = c.make();
      g.computeDiameter();
      // The copy is taken after the sweep and before the sampling, so the reference starts from
      // the same base point 0, diameter and delta.
      const Graph before = g;
      // The seed is the clock's second. If the second is the same before and after the call, it
      // must be the one used; otherwise the attempt proves nothing and is dropped.
      const time_t startSecond = time(nullptr);
      g.sampleBasePoints(c.start);
      if (time(nullptr) != startSecond) continue;  // the seed is unknown: try again
      EXPECT_EQ(g.basePoints, referenceCovering(before, c.start, startSecond));
      checked = true;
    }
    EXPECT_TRUE(checked) << "the clock moved on during every attempt";
  }
}

struct CoveringCase {
  const char* name;
  double delta;
  int start;
  vector<int> basePoints;  // fully determined: no draw decides them
};

// Delta 1.5 makes the radius 6 on a path of length 4, so the start covers all vertices and nothing
// is left to draw. When the start is 4, which is base point 0 already, it is listed again and
// takes number 1.
TEST(Covering, CasesWithoutChoice) {
  const CoveringCase cases[] = {
      {"delta above every distance: only start", 1.5, 2, {4, 2}},
      {"start at the far end: base points 0 and 1", 1.5, 4, {4, 4}},
  };
  for (const CoveringCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = pathGraph(5, c.delta);
    g.computeDiameter();
    g.sampleBasePoints(c.start);
    EXPECT_EQ(g.basePoints, c.basePoints);
    EXPECT_EQ(g.baseIndex[c.start], static_cast<int>(c.basePoints.size()) - 1);
  }
}

TEST(Covering, RadiusBelowTheShortestEdgeSamplesEveryVertex) {
  std::mt19937 rng(3);
  Graph g = gridGraph(5, 4, 0.01, [&](int, GridSide) { return 1.0 + drawWeight(rng); });
  g.computeDiameter();
  // The weights are at least 1.1, so a radius below 1 leaves each vertex alone in its range. That
  // premise is checked before the counts that rest on it.
  ASSERT_LT(g.delta * g.diameter, 1.0);
  expectCovering(g, 7);
  ASSERT_EQ(g.basePoints.size(), static_cast<size_t>(g.vertexNum) + 1);
  // Base point 0 is left out, since its vertex is sampled again by the covering; the others must
  // all be different.
  std::set<int> sampled(g.basePoints.begin() + 1, g.basePoints.end());
  EXPECT_EQ(sampled.size(), static_cast<size_t>(g.vertexNum));

  g.computeShortestDistanceDj();
  // The repeated vertex gets a row for each of its two numbers.
  ASSERT_EQ(g.shortestDist.size(), g.basePoints.size());
  for (size_t r = 0; r < g.basePoints.size(); ++r) {
    EXPECT_EQ(g.shortestDist[r].size(), static_cast<size_t>(g.vertexNum));
    EXPECT_EQ(g.shortestDist[r][g.basePoints[r]], 0.0);
    EXPECT_LE(*std::max_element(g.shortestDist[r].begin(), g.shortestDist[r].end()), 1.0);
  }
}

TEST(Covering, RadiusOrDiameterNotAboveZeroIsRefused) {
  // With delta 0 the strict comparison 0 > 0 would leave even the centre outside its range, and
  // the covering would make no progress.
  for (double delta : {0.0, -0.5}) {
    Graph g = pathGraph(3, delta);
    g.computeDiameter();
    EXPECT_THROW(g.sampleBasePoints(1), GraphError);
  }
  // Without the double sweep the graph has no diameter above zero to measure ranges by.
  Graph unmeasured = pathGraph(3, 0.1);
  EXPECT_THROW(unmeasured.sampleBasePoints(1), GraphError);
}

// ---------------------------------------------------------------------------------------------
// Further selections
// ---------------------------------------------------------------------------------------------

TEST(Selections, EveryVertex) {
  // Here the base points are all ids in order, and no diameter is needed.
  Graph g = pathGraph(4, 0.1);
  g.sampleBasePoints();
  EXPECT_EQ(g.basePoints, vector<int>({0, 1, 2, 3}));
  EXPECT_EQ(g.baseIndex, vector<int>({0, 1, 2, 3}));
}

TEST(Selections, VerticesOfDegreeAboveTwo) {
  // 1 has three neighbours, 4 has four; 0, 2, 3, 5, 6 and 7 have one or two.
  Graph g = graphOf(8, {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {3, 4, 1}, {4, 5, 1}, {4, 6, 1},
                        {4, 7, 1}, {6, 7, 1}});
  // One base point is set by hand to show that the selection adds behind it: 7 keeps number 0
  // although it has only two neighbours, and 1 and 4 get the next numbers. Vertices that are not
  // base points stay at -1.
  g.basePoints = {7};
  g.baseIndex[7] = 0;
  g.sampleBasePointsWODeg2();
  EXPECT_EQ(g.basePoints, vector<int>({7, 1, 4}));
  EXPECT_EQ(g.baseIndex, vector<int>({-1, 1, -1, -1, 2, -1, -1, 0}));
}

string writeSampleFile(const string& name, const string& content) {
  const string path = string(VARNHOLT_TEST_TMP) + "/" + name;
  // The stream is a temporary that closes at the end of this statement, so the content is written
  // before the path is handed back. A file of the same name is overwritten.
  std::ofstream(path) << content;
  return path;
}

TEST(Selections, FromFile) {
  Graph g = pathGraph(6, 0.1);
  g.basePoints = {5};
  g.baseIndex[5] = 0;
  // The first number is the count, and the ids 3, 1, 3, 0 follow across any mix of spaces, tabs
  // and line ends. They join behind 5; the second 3 has position 3, and baseIndex keeps that later
  // number.
  g.sampleBasePoints(writeSampleFile("geo_sample_points.txt", "4\n3 1\n  3\t0\n"));
  EXPECT_EQ(g.basePoints, vector<int>({5, 3, 1, 3, 0}));
  EXPECT_EQ(g.baseIndex, vector<int>({4, 2, -1, 3, -1, 0}));
}

TEST(Selections, MissingFileIsReportedAndAddsNothing) {
  Graph g = pathGraph(3, 0.1);
  // Unlike malformed content, a missing file raises no exception: the message goes to standard
  // output, so capturing must begin before the call.
  testing::internal::CaptureStdout();
  g.sampleBasePoints(string(VARNHOLT_TEST_TMP) + "/geo_no_such_file.txt");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't open sample points file\n");
  EXPECT_TRUE(g.basePoints.empty());
  EXPECT_EQ(g.baseIndex, vector<int>({-1, -1, -1}));
}

// Sample points are numbered from 0 in the messages: in "3\n1 2" the missing third id is point 2,
// and in "2\n1 7" the id 7 is point 1.
TEST(Selections, MalformedFileIsRefusedAndAddsNothing) {
  const struct {
    const char* name;
    const char* content;
    const char* message;
  } cases[] = {
      {"no count", "", "must begin with a count"},
      {"negative count", "-2 1 2", "must begin with a count"},
      {"fewer ids than the count", "3\n1 2", "sample point 2 of 3 is missing"},
      {"id out of range", "2\n1 7", "sample point 1: vertex id 7 is outside 0..2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = pathGraph(3, 0.1);
    const string path = writeSampleFile("geo_bad_sample_points.txt", c.content);
    try {
      g.sampleBasePoints(path);
      ADD_FAILURE() << "accepted";
    } catch (const GraphError& e) {
      EXPECT_NE(string(e.what()).find(path + ": "), string::npos) << e.what();
      EXPECT_NE(string(e.what()).find(c.message), string::npos) << e.what();
    }
    // The ids are checked before any is added: in the last case the valid id 1 comes before the
    // bad 7 and must not stay in the list.
    EXPECT_TRUE(g.basePoints.empty());
  }
}

}  // namespace
