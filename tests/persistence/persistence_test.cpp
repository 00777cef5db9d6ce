// Hand-worked persistence diagrams of small graphs: the vertex order, both pairings and the
// assembled diagram. Heights are set directly as the distance row of one base point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "varnholt/store/graph.h"

using namespace varnholt;

using std::pair;
using std::vector;

namespace {

using Edges = vector<pair<int, int>>;
using Points = vector<pair<double, double>>;
using VertexPairs = vector<pair<int, int>>;

// A graph of unit edges, added in the listed order, whose base point `base` has `heights` as
// its distance row (base-point number 0).
Graph makeGraph(const Edges& edges, const vector<double>& heights, int base = 0) {
  // The row's length sets the vertex count, so `heights` needs one entry per vertex, and edge ends
  // and `base` must be ids below that length. The one-vertex case has a row {0} and no edges.
  Graph g(static_cast<int>(heights.size()), 0.1, 0);
  for (const pair<int, int>& e : edges) g.addEdge(e.first, e.second, 1.0);
  // These three fields must agree: `basePoints[0]` names the vertex, `baseIndex` maps it back to
  // 0, and row 0 holds its heights. A second base point has to extend all three, as
  // AnotherBasePointReplacesEverything does with row 1.
  g.shortestDist = {heights};
  g.basePoints = {base};
  g.baseIndex[base] = 0;
  return g;
}

// Heights, order and neighbour classes of base point v, without the pairings.
void orderVertices(Graph& g, int v) {
  // The heights have to be in place before the sort, which throws on a vertex whose height was
  // never set. Classification comes last because up and down are relative to the order.
  g.heightFunc(v);
  g.sortVertices();
  g.classifyVertices();
}

// One count per vertex, in id order, so that a whole graph's merges can be compared with a single
// list.
vector<int> mergeCounts(const Graph& g) {
  vector<int> counts;
  for (const AdjList& list : g.adjLists) counts.push_back(list.mergeCount);
  return counts;
}

// ---------------------------------------------------------------------------------------------
// Height function and vertex order
// ---------------------------------------------------------------------------------------------

TEST(VertexOrder, PathFromItsMiddle) {
  // Distances (2, 1, 0, 1, 2) from base point 2, divided by the diameter 4.
  Graph g = makeGraph({{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {0.5, 0.25, 0, 0.25, 0.5}, 2);
  orderVertices(g, 2);

  // These values are exact in binary, so plain equality is meant: the heights must come back bit
  // for bit, without a tolerance.
  const vector<double> heights = {0.5, 0.25, 0, 0.25, 0.5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.adjLists[i].height, heights[i]) << "vertex " << i;
  // Vertices 1 and 3 tie at 0.25, and 0 and 4 at 0.5; within each tie the smaller id comes first.
  // That is why the highest vertex is 4 and not 0.
  EXPECT_EQ(g.sortedVertices, (vector<int>{2, 1, 3, 0, 4}));
  EXPECT_EQ(g.maxHeight, 0.5);
  EXPECT_EQ(g.maxVertex, 4);
  // Both tables are indexed by vertex id. Vertex 1 at 0.25, for instance, has 0 (height 0.5) above
  // it and 2 (height 0) below it.
  const vector<vector<int>> up = {{}, {0}, {1, 3}, {4}, {}};
  const vector<vector<int>> down = {{1}, {2}, {}, {2}, {3}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    EXPECT_EQ(g.adjLists[i].upNeighbors, up[i]);
    EXPECT_EQ(g.adjLists[i].downNeighbors, down[i]);
  }
}

TEST(VertexOrder, TiesAndNearTies) {
  struct OrderCase {
    const char* name;
    Edges edges;
    vector<double> heights;
    int base;
    // `sorted` lists ids from lowest to highest, while `up` and `down` are indexed by id.
    // Neighbour lists are compared as sequences, so their order counts too.
    vector<int> sorted;
    vector<vector<int>> up;
    vector<vector<int>> down;
  };
  // In the last case vertex 0 has this height and vertex 1 has 0.5. Ordering by value gives {2, 1,
  // 0}; treating the two as tied would put the smaller id first and give {2, 0, 1}.
  const double nearHalf = 0.5 + 1e-13;  // above 0.5 by far less than epsilon (1e-11)
  const OrderCase cases[] = {
      {"equal adjacent heights: the greater id is above", {{1, 0}}, {0.5, 0.5}, 0, {0, 1},
       {{1}, {}}, {{}, {0}}},
      {"another vertex at height 0 with a smaller id comes before the base point",
       {{0, 2}, {1, 2}}, {0.25, 0, 0}, 2, {1, 2, 0}, {{}, {2}, {0}}, {{2}, {}, {1}}},
      {"heights within epsilon are ordered by value, not by id", {{0, 1}, {1, 2}},
       {nearHalf, 0.5, 0}, 2, {2, 1, 0}, {{}, {0}, {1}}, {{1}, {2}, {}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = makeGraph(c.edges, c.heights, c.base);
    orderVertices(g, c.base);
    EXPECT_EQ(g.sortedVertices, c.sorted);
    EXPECT_EQ(g.maxVertex, c.sorted.back());
    for (size_t i = 0; i < c.heights.size(); ++i) {
      SCOPED_TRACE("vertex " + std::to_string(i));
      EXPECT_EQ(g.adjLists[i].upNeighbors, c.up[i]);
      EXPECT_EQ(g.adjLists[i].downNeighbors, c.down[i]);
    }
    // isSmaller is the same order: each vertex lies below every later one and above no one.
    for (size_t p = 0; p < c.sorted.size(); ++p)
      for (size_t q = 0; q < c.sorted.size(); ++q)
        EXPECT_EQ(g.isSmaller(c.sorted[p], c.sorted[q]), p < q) << p << " vs " << q;
  }
}

TEST(VertexOrder, UnsetHeightIsUnconnectedGraph) {
  // The edges make a connected path 0-1-2, yet the error is still expected: it is the unset
  // heights that count here, not the edges.
  Graph never(3, 0.1, 0);  // no height was ever set
  never.addEdge(0, 1, 1.0);
  never.addEdge(1, 2, 1.0);
  Graph partly(3, 0.1, 0);  // one vertex left out of the row
  // Heights are written by hand, bypassing `heightFunc`. The gap is at the middle id, so a check
  // of just the first or last vertex would miss it.
  partly.adjLists[0].height = 0.0;
  partly.adjLists[2].height = 0.5;
  for (Graph* g : {&never, &partly}) {
    // The try block is used so that the message can be compared as well as the type. ADD_FAILURE
    // records the failure and carries on, so the second graph is still tried.
    try {
      g->sortVertices();
      ADD_FAILURE() << "sortVertices accepted an unset height";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unconnected Graph!");
    }
  }
}

// With no vertices there is no base point, so `heightFunc` is left out. The remaining steps must
// accept an empty order, which has no highest vertex to start from.
TEST(VertexOrder, GraphWithoutVerticesHasNothingToPair) {
  Graph g(0, 0.1, 0);
  g.sortVertices();
  g.classifyVertices();
  g.pairingH0();
  g.pairingH1();
  EXPECT_TRUE(g.sortedVertices.empty());
  EXPECT_TRUE(g.pairsH0.empty());
  EXPECT_TRUE(g.pairsH1.empty());
}

// ---------------------------------------------------------------------------------------------
// Zero-dimensional pairs
// ---------------------------------------------------------------------------------------------

struct PairCase {
  const char* name;
  Edges edges;
  vector<double> heights;
  // Each pair is (lower height, higher height), and the entry of `vertices` at the same index
  // names where those heights are reached. Both lists are compared in order, so the sequence in
  // which pairs are produced is part of the expectation.
  Points pairs;
  VertexPairs vertices;
};

void expectPairsH0(const PairCase& c, double epsilon, const vector<int>& merges) {
  SCOPED_TRACE(c.name);
  Graph g = makeGraph(c.edges, c.heights);
  // Set before any step runs, so that ordering and pairing both work under the same epsilon.
  g.epsilon = epsilon;
  orderVertices(g, 0);
  g.pairingH0();
  EXPECT_EQ(g.pairsH0, c.pairs);
  EXPECT_EQ(g.pairVerticesH0, c.vertices);
  // An empty list means that no merge counts are expected, not that they are all zero; zeros have
  // to be written out.
  if (!merges.empty()) {
    EXPECT_EQ(mergeCounts(g), merges);
  }
}

TEST(PairingH0, HandWorkedGraphs) {
  struct Row {
    PairCase c;
    vector<int> merges;
  };
  // In the last row the roots are 0 (0.9), 4 (0.8) and 2 (0.6). Going down, vertex 1 at 0.2 joins
  // 0 and 2, so 2 dies as (0.2, 0.6); then vertex 3 at 0 joins 0 and 4, so 4 dies as (0, 0.8). The
  // last surviving root gets no pair here, which is why a single vertex or a rising path expects
  // none.
  const Row rows[] = {
      {{"one vertex", {}, {0}, {}, {}}, {0}},
      {{"path from an end", {{0, 1}, {1, 2}, {2, 3}}, {0, 0.25, 0.5, 0.75}, {}, {}},
       {0, 0, 0, 0}},
      {{"four-cycle: both up-neighbours of 0 reach root 2", {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
        {0, 0.5, 1.0, 0.5}, {}, {}},
       {0, 0, 0, 0}},
      // 4-1-0-2-3: roots 3 and 4 tie at 0.5; the greater id survives whichever is u.
      {{"tied roots, 4 is reached first (w = 4, u = 3)", {{4, 1}, {1, 0}, {0, 2}, {2, 3}},
        {0, 0.25, 0.25, 0.5, 0.5}, {{0, 0.5}}, {{0, 3}}},
       {1, 0, 0, 0, 0}},
      {{"tied roots, 3 is reached first (w = 3, u = 4)", {{3, 2}, {2, 0}, {0, 1}, {1, 4}},
        {0, 0.25, 0.25, 0.5, 0.5}, {{0, 0.5}}, {{0, 3}}},
       {1, 0, 0, 0, 0}},
      {{"three branches at one vertex die in up-neighbour order", {{0, 1}, {0, 2}, {0, 3}},
        {0, 0.3, 0.6, 0.9}, {{0, 0.3}, {0, 0.6}}, {{0, 1}, {0, 2}}},
       {2, 0, 0, 0}},
      {{"merges at two vertices: the higher vertex pairs first", {{0, 1}, {1, 2}, {2, 3}, {3, 4}},
        {0.9, 0.2, 0.6, 0, 0.8}, {{0.2, 0.6}, {0, 0.8}}, {{1, 2}, {3, 4}}},
       {0, 1, 0, 1, 0}},
  };
  for (const Row& row : rows) expectPairsH0(row.c, kInitialEpsilon, row.merges);
}

TEST(PairingH0, NearTieUnderEpsilonKeepsTheRolesOfUAndW) {
  // Roots 3 and 4 differ by 0.005, below epsilon 0.01. u is the root reached from the second
  // up-neighbour of 0, w the one reached from the first; u survives when strictly higher or,
  // within epsilon, when its id is greater, even if it is the lower root.
  const double lower = 0.5;
  const double higher = 0.505;
  // In the first case w = 3 at 0.505 and u = 4 at 0.5: u is lower but within 0.01 and has the
  // greater id, so 3 dies and the pair is (0, 0.505). The second case keeps the heights and swaps
  // the edge order, so u = 3 is strictly higher and 4 dies at 0.5. In the third, u = 3 is neither
  // higher nor greater in id.
  const PairCase cases[] = {
      {"u = 4 lower but greater id survives", {{3, 1}, {1, 0}, {0, 2}, {2, 4}},
       {0, 0.25, 0.25, higher, lower}, {{0, higher}}, {{0, 3}}},
      {"same heights, roles swapped: u = 3 strictly higher survives",
       {{4, 2}, {2, 0}, {0, 1}, {1, 3}}, {0, 0.25, 0.25, higher, lower}, {{0, lower}}, {{0, 4}}},
      {"u = 3 lower with the smaller id dies", {{4, 1}, {1, 0}, {0, 2}, {2, 3}},
       {0, 0.25, 0.25, lower, higher}, {{0, lower}}, {{0, 3}}},
  };
  // Whichever root dies, the one merge is recorded at vertex 0, where the two branches meet.
  for (const PairCase& c : cases) expectPairsH0(c, 0.01, {1, 0, 0, 0, 0});
}

// ---------------------------------------------------------------------------------------------
// One-dimensional pairs
// ---------------------------------------------------------------------------------------------

TEST(PairingH1, HandWorkedGraphs) {
  struct Row {
    PairCase c;
    // In these rows c is the number of up-neighbours, less one, less the merges at v; k counts the
    // unions made by edges between up-neighbours. The tetrahedron has three such edges, but the
    // third joins nothing new, so k = 2. Where k equals c at each listed vertex, no pair is
    // expected.
    vector<std::array<int, 3>> counts;  // (v, cycle count c, adjacency union count k)
  };
  // Two cycles have their top at vertex 4 (0.8): 1-2-4-3 has its lowest vertex at 1, giving (0.2,
  // 0.8), and the cycle through 0 and 5 has its lowest at 0, giving (0, 0.8). The later rows only
  // reorder the edges at 4, and the pairs must not change.
  const Edges sixVertex = {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 4}, {0, 5}, {5, 4}};
  const vector<double> sixHeights = {0, 0.2, 0.4, 0.4, 0.8, 0.5};
  // The pair of the lower vertex 0 comes before that of vertex 1, the reverse of the
  // zero-dimensional order, where the higher merge vertex pairs first.
  const Points sixPairs = {{0, 0.8}, {0.2, 0.8}};
  const VertexPairs sixVertices = {{0, 4}, {1, 4}};
  const Row rows[] = {
      {{"triangle: k = c", {{0, 1}, {1, 2}, {0, 2}}, {0, 1, 1}, {}, {}}, {{{0, 1, 1}}}},
      {{"tetrahedron: three adjacent up-neighbours, k = c = 2",
        {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {1, 3}}, {0, 0.5, 0.5, 0.5}, {}, {}},
       {{{0, 2, 2}}}},
      {{"four-cycle", {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {0, 0.5, 1.0, 0.5}, {{0, 1.0}}, {{0, 2}}},
       {{{0, 1, 0}}}},
      {{"four-cycle with diagonal 1-3", {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 3}},
        {0, 0.5, 1.0, 0.5}, {}, {}},
       {{{0, 1, 1}, {1, 1, 1}}}},
      {{"theta: two cycles close at 4", {{0, 1}, {1, 4}, {0, 2}, {2, 4}, {0, 3}, {3, 4}},
        {0, 0.5, 0.5, 0.5, 1.0}, {{0, 1.0}, {0, 1.0}}, {{0, 4}, {0, 4}}},
       {{{0, 2, 0}}}},
      {{"six vertices, 4's down-neighbours 2, 3, 5", sixVertex, sixHeights, sixPairs, sixVertices},
       {{{0, 1, 0}, {1, 1, 0}}}},
      {{"six vertices, 4's down-neighbours 5, 2, 3",
        {{0, 1}, {1, 2}, {1, 3}, {0, 5}, {5, 4}, {2, 4}, {3, 4}}, sixHeights, sixPairs,
        sixVertices},
       {}},
      {{"six vertices, 4's down-neighbours 2, 5, 3",
        {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {0, 5}, {5, 4}, {3, 4}}, sixHeights, sixPairs,
        sixVertices},
       {}},
      {{"six vertices, 4's down-neighbours 3, 5, 2",
        {{0, 1}, {1, 2}, {1, 3}, {3, 4}, {0, 5}, {5, 4}, {2, 4}}, sixHeights, sixPairs,
        sixVertices},
       {}},
      {{"tree", {{0, 1}, {0, 2}, {1, 3}, {1, 4}}, {0, 0.5, 0.5, 1, 1}, {}, {}},
       {{{0, 0, 0}, {1, 0, 0}}}},
      // Once the sweep runs it pairs every cycle at v, the triangle 0-1-2 included.
      {{"a triangle beside a square at one vertex: k < c",
        {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 4}, {3, 4}}, {0, 0.3, 0.4, 0.5, 0.9},
        {{0, 0.4}, {0, 0.9}}, {{0, 2}, {0, 4}}},
       {{{0, 2, 1}}}},
  };
  for (const Row& row : rows) {
    const PairCase& c = row.c;
    SCOPED_TRACE(c.name);
    Graph g = makeGraph(c.edges, c.heights);
    orderVertices(g, 0);
    // Merges must be known before cycles are counted. In the tree, vertex 0 has two up-neighbours
    // on separate branches: that is a merge, so c is 0 and not 1.
    g.pairingH0();
    // Rows with an empty `counts` check the pairs alone. Reading c and k before `pairingH1` tests
    // them apart from the sweep that follows.
    for (const std::array<int, 3>& count : row.counts) {
      EXPECT_EQ(g.cycleCount(count[0]), count[1]) << "c at vertex " << count[0];
      EXPECT_EQ(g.adjacencyUnionCount(count[0]), count[2]) << "k at vertex " << count[0];
    }
    g.pairingH1();
    EXPECT_EQ(g.pairsH1, c.pairs);
    EXPECT_EQ(g.pairVerticesH1, c.vertices);
  }
}

// ---------------------------------------------------------------------------------------------
// Diagram assembly
// ---------------------------------------------------------------------------------------------

TEST(Diagram, NoiseFilterAndLayout) {
  struct DiagramCase {
    const char* name;
    Edges edges;
    vector<double> heights;
    // The noise threshold is `kNoiseFactor` times this length, so 0.5 gives 0.55. Changing it lets
    // the same graph be filtered in several ways.
    double avgEdgeLength;
    Points diagram;
    VertexPairs vertices;
    // The number of zero-dimensional points at the front of the diagram, including the essential
    // pair (0, largest height), which is the last of them. One-dimensional points follow.
    int numH0;
  };
  const Edges cycle = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  const vector<double> cycleHeights = {0, 0.5, 1.0, 0.5};
  const Edges path = {{4, 1}, {1, 0}, {0, 2}, {2, 3}};
  const vector<double> pathHeights = {0, 0.25, 0.25, 0.5, 0.5};
  // The path with a small cycle 3-5-7-6 on top: H0 pair (0, 0.5) at 0, H1 pair (0.5, 0.6).
  const Edges pathAndCycle = {{4, 1}, {1, 0}, {0, 2}, {2, 3}, {3, 5}, {3, 6}, {5, 7}, {6, 7}};
  // The cycle's top, 7 at 0.6, outlives 4 at 0.5, so 4 dies at vertex 0 and the essential pair is
  // (0, 0.6). The persistences are 0.5 and about 0.1: threshold 0.055 keeps both pairs, 0.275
  // drops the cycle's, and 0.55 drops both.
  const vector<double> pathAndCycleHeights = {0, 0.25, 0.25, 0.5, 0.5, 0.55, 0.55, 0.6};
  // The essential pair is exempt from the filter: in the first case it stays with persistence 1.0
  // under a threshold of 1.1, so a diagram here is never empty.
  const DiagramCase cases[] = {
      {"no pair reaches the threshold", cycle, cycleHeights, 1.0, {{0, 1.0}}, {{0, 2}}, 1},
      {"four-cycle, threshold 0.55", cycle, cycleHeights, 0.5, {{0, 1.0}, {0, 1.0}},
       {{0, 2}, {0, 2}}, 1},
      {"path, threshold 0.275", path, pathHeights, 0.25, {{0, 0.5}, {0, 0.5}}, {{0, 3}, {0, 4}},
       2},
      {"path, threshold 0.55", path, pathHeights, 0.5, {{0, 0.5}}, {{0, 4}}, 1},
      {"every pair kept", pathAndCycle, pathAndCycleHeights, 0.05,
       {{0, 0.5}, {0, 0.6}, {0.5, 0.6}}, {{0, 4}, {0, 7}, {3, 7}}, 2},
      {"a dropped one-dimensional pair leaves numH0", pathAndCycle, pathAndCycleHeights, 0.25,
       {{0, 0.5}, {0, 0.6}}, {{0, 4}, {0, 7}}, 2},
      {"a dropped zero-dimensional pair lowers numH0", pathAndCycle, pathAndCycleHeights, 0.5,
       {{0, 0.6}}, {{0, 7}}, 1},
  };
  for (const DiagramCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = makeGraph(c.edges, c.heights);
    // Written directly, as the edges all have length 1, and before `computeDiagram`, which applies
    // the filter.
    g.avgEdgeLength = c.avgEdgeLength;
    g.computeDiagram(0);
    EXPECT_EQ(g.curBase, 0);
    EXPECT_EQ(g.diagram, c.diagram);
    EXPECT_EQ(g.diagramVertices, c.vertices);
    EXPECT_EQ(g.numH0, c.numH0);
  }
}

TEST(Diagram, PersistenceExactlyAtTheThresholdPasses) {
  const double avgEdgeLength = 0.25;
  const double threshold = kNoiseFactor * avgEdgeLength;  // the double the filter compares with
  // The nearest double below the threshold, so the passing and failing cases differ by the
  // smallest possible step and tell "at least" from "greater than".
  const double below = std::nextafter(threshold, 0.0);
  struct ThresholdCase {
    const char* name;
    Edges edges;
    vector<double> heights;
    Points diagram;
  };
  const Edges path = {{4, 1}, {1, 0}, {0, 2}, {2, 3}};
  const Edges cycle = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  // The lower height is 0, so each persistence is the upper height itself, with no rounding from
  // the subtraction. When the pair is dropped, the essential pair is the single point left.
  const ThresholdCase cases[] = {
      {"zero-dimensional pair at the threshold", path,
       {0, threshold / 2, threshold / 2, threshold, threshold}, {{0, threshold}, {0, threshold}}},
      {"zero-dimensional pair just below", path, {0, below / 2, below / 2, below, below},
       {{0, below}}},
      {"one-dimensional pair at the threshold", cycle, {0, threshold / 2, threshold, threshold / 2},
       {{0, threshold}, {0, threshold}}},
      {"one-dimensional pair just below", cycle, {0, below / 2, below, below / 2}, {{0, below}}},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = makeGraph(c.edges, c.heights);
    g.avgEdgeLength = avgEdgeLength;
    g.computeDiagram(0);
    EXPECT_EQ(g.diagram, c.diagram);
  }
}

// All steps of one base point on a graph, as computeDiagram once made them one after the other.
void runSteps(Graph& g, int v) {
  orderVertices(g, v);
  g.pairingH0();
  g.pairingH1();
}

TEST(Diagram, AnotherBasePointReplacesEverything) {
  // Base point 0 of the six-vertex graph has cycles and merges of its own; base point 4 then
  // must leave exactly what a graph that only ever saw base point 4 holds, both in
  // computeDiagram's own tables and in the fields of the steps.
  const Edges edges = {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 4}, {0, 5}, {5, 4}, {2, 6}};
  const vector<double> fromZero = {0, 0.2, 0.4, 0.4, 0.8, 0.5, 0.45};
  const vector<double> fromFour = {0.8, 0.6, 0.4, 0.4, 0, 0.5, 0.7};
  Graph both = makeGraph(edges, fromZero);
  both.shortestDist.push_back(fromFour);
  both.basePoints.push_back(4);
  both.baseIndex[4] = 1;
  // Base point 4 is row 0 here but row 1 in `both`, so equal results also show that the row is
  // found through the base point's own index.
  Graph fresh = makeGraph(edges, fromFour, 4);
  both.computeDiagram(0);
  // These guard the test itself: without pairs left by base point 0, there would be nothing for
  // base point 4 to replace.
  ASSERT_FALSE(both.pairsH0.empty());
  ASSERT_FALSE(both.pairsH1.empty());
  both.computeDiagram(4);
  fresh.computeDiagram(4);

  EXPECT_EQ(both.curBase, 4);
  EXPECT_EQ(both.maxHeight, fresh.maxHeight);
  EXPECT_EQ(both.maxVertex, fresh.maxVertex);
  EXPECT_EQ(both.pairsH0, fresh.pairsH0);
  EXPECT_EQ(both.pairVerticesH0, fresh.pairVerticesH0);
  EXPECT_EQ(both.pairsH1, fresh.pairsH1);
  EXPECT_EQ(both.pairVerticesH1, fresh.pairVerticesH1);
  EXPECT_EQ(both.diagram, fresh.diagram);
  EXPECT_EQ(both.diagramVertices, fresh.diagramVertices);
  EXPECT_EQ(both.numH0, fresh.numH0);

  // Running base point 0 first fills the neighbour lists and merge counts again. If the next run
  // appended to them instead of starting anew, the lists would be longer than those of `fresh`.
  runSteps(both, 0);
  runSteps(both, 4);
  runSteps(fresh, 4);
  EXPECT_EQ(both.sortedVertices, fresh.sortedVertices);
  for (size_t i = 0; i < fresh.adjLists.size(); ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    EXPECT_EQ(both.adjLists[i].height, fresh.adjLists[i].height);
    EXPECT_EQ(both.adjLists[i].upNeighbors, fresh.adjLists[i].upNeighbors);
    EXPECT_EQ(both.adjLists[i].downNeighbors, fresh.adjLists[i].downNeighbors);
  }
  EXPECT_EQ(mergeCounts(both), mergeCounts(fresh));
  EXPECT_EQ(both.pairsH0, fresh.pairsH0);
  EXPECT_EQ(both.pairsH1, fresh.pairsH1);

  // The neighbour classes of a new base point start with no merges recorded.
  runSteps(both, 0);
  // Confirms that base point 0 left a merge behind, the one at vertex 2, so the zeros expected
  // next cannot come from counts that were zero already.
  ASSERT_NE(mergeCounts(both), vector<int>(7, 0));
  // Stops before `pairingH0`, since base point 4 has a merge of its own that would hide whether
  // the counts were reset.
  orderVertices(both, 4);
  EXPECT_EQ(mergeCounts(both), vector<int>(7, 0));
}

}  // namespace
