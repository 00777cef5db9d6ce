// The graph store: construction, edge operations and the diagnostic dumps.
#include "varnholt/store/graph.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

using namespace varnholt;

using std::pair;
using std::string;
using std::vector;

namespace {

using Entries = vector<pair<int, double>>;  // (id, weight) of one adjacency list, in order

// Flattens one adjacency list in its stored order, so that comparing two results checks ids,
// weights and order together.
Entries entriesOf(const Graph& g, int v) {
  Entries entries;
  for (const Vertex& entry : g.adjLists[v].neighbors) entries.emplace_back(entry.id, entry.weight);
  return entries;
}

TEST(GraphStore, Construction) {
  Graph g(3, 0.1, 1);
  EXPECT_EQ(g.vertexNum, 3);
  EXPECT_EQ(g.faceNum, 1);
  EXPECT_EQ(g.edgeNum, 0);
  EXPECT_EQ(g.delta, 0.1);
  EXPECT_EQ(g.epsilon, 1e-11);
  EXPECT_EQ(g.infinity, std::numeric_limits<double>::max());
  EXPECT_EQ(g.diameter, 0.0);
  EXPECT_EQ(g.totalEdgeLength, 0.0);
  EXPECT_EQ(g.baseIndex, vector<int>({-1, -1, -1}));
  // Distance rows are made as base points need them, not n x n up front.
  EXPECT_TRUE(g.shortestDist.empty());
  EXPECT_TRUE(g.basePoints.empty());
  ASSERT_EQ(g.adjLists.size(), 3u);
  for (const AdjList& list : g.adjLists) {
    EXPECT_TRUE(list.neighbors.empty());
    EXPECT_EQ(list.height, -1.0);
    EXPECT_EQ(list.mergeCount, 0);
    EXPECT_FALSE(list.visited);
  }
}

// One row of the edge table. `lists` needs an entry for each of the three vertices, empty ones
// included, because the test indexes it by vertex.
struct EdgeCase {
  const char* name;
  std::function<void(Graph&)> build;  // on a fresh Graph(3, 0.1, 1)
  vector<Entries> lists;
  // An undirected edge counts once although it stands in two lists; a directed edge counts once
  // for each entry.
  int edgeNum;
  // Only addEdge adds to this; the cases built from directed edges expect 0.
  double totalEdgeLength;
};

TEST(GraphStore, EdgeOperations) {
  const EdgeCase cases[] = {
      {"an edge given three times is added once",
       [](Graph& g) {
         g.addEdge(0, 1, 2.5);
         g.addEdge(0, 1, 2.5);
         // The ends swapped still name the same edge, so the total stays 2.5 and does not become
         // 7.5.
         g.addEdge(1, 0, 2.5);
       },
       {{{1, 2.5}}, {{0, 2.5}}, {}}, 1, 2.5},
      {"a self-loop changes nothing", [](Graph& g) { g.addEdge(2, 2, 1.0); }, {{}, {}, {}}, 0, 0.0},
      {"lists keep insertion order",
       [](Graph& g) {
         g.addEdge(0, 2, 1.0);
         g.addEdge(0, 1, 2.0);
         g.addEdge(2, 1, 3.0);
       },
       {{{2, 1.0}, {1, 2.0}}, {{0, 2.0}, {2, 3.0}}, {{0, 1.0}, {1, 3.0}}}, 3, 6.0},
      {"a directed edge twice: two unit entries, one side only",
       [](Graph& g) {
         // Unlike addEdge, a directed edge is not checked for duplicates, and vertex 1's list
         // stays empty.
         g.addDirectedEdge(0, 1);
         g.addDirectedEdge(0, 1);
       },
       {{{1, 1.0}, {1, 1.0}}, {}, {}}, 2, 0.0},
      {"delete removes only the first match",
       [](Graph& g) {
         g.addDirectedEdge(0, 1);
         g.addDirectedEdge(0, 2);
         g.addDirectedEdge(0, 1);
         // 0's list goes from 1, 2, 1 to 2, 1: the survivor is the later copy, and the count drops
         // from 3 to 2.
         g.deleteDirectedEdge(0, 1);
       },
       {{{2, 1.0}, {1, 1.0}}, {}, {}}, 2, 0.0},
      {"inverse moves the edge to the end of the target's list",
       [](Graph& g) {
         g.addDirectedEdge(0, 1);
         g.addDirectedEdge(0, 2);
         g.addDirectedEdge(1, 2);
         // 0's list loses 1 and keeps 2, while 1's list grows from 2 to 2, 0. The edge is only
         // turned round, so the count stays 3.
         g.inverseDirectedEdge(0, 1);
       },
       {{{2, 1.0}}, {{2, 1.0}, {0, 1.0}}, {}}, 3, 0.0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g(3, 0.1, 1);
    c.build(g);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(entriesOf(g, v), c.lists[v]) << "list of " << v;
    EXPECT_EQ(g.edgeNum, c.edgeNum);
    // Exact comparison works because the weights used and their sums, such as 1 + 2 + 3, have
    // exact double values.
    EXPECT_EQ(g.totalEdgeLength, c.totalEdgeLength);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        // All nine ordered pairs are asked, so a directed edge must be reported from its source
        // and not from its target, and no vertex may be its own neighbour.
        bool listed = false;
        for (const auto& entry : c.lists[a]) listed = listed || entry.first == b;
        EXPECT_EQ(g.isNeighbor(a, b), listed) << a << " -> " << b;
      }
  }
}

// A list long enough to be indexed answers as a scan of it would, through directed edges that
// add a duplicate or remove one of two copies.
TEST(GraphStore, LongListsAnswerAsTheirEntries) {
  // Vertex 0 is the hub of a star: its list holds 100 entries, while each rim vertex starts with
  // one.
  constexpr int kRim = 100;
  Graph g(kRim + 1, 0.1, 0);
  for (int r = 1; r <= kRim; ++r) g.addEdge(0, r, 1.0);
  // Compares isNeighbor with a plain scan of the hub's current list, for each id including 0
  // itself, which is never listed. It is run again after the changes below, since an index kept
  // beside the list could fall out of step with it.
  const auto expectListedExactly = [&g](const char* step) {
    SCOPED_TRACE(step);
    for (int b = 0; b <= kRim; ++b) {
      bool listed = false;
      for (const Vertex& entry : g.adjLists[0].neighbors) listed = listed || entry.id == b;
      EXPECT_EQ(g.isNeighbor(0, b), listed) << "0 -> " << b;
    }
  };
  expectListedExactly("built");
  // The edge is already there, here given from the rim's side and with another weight, so the
  // count must not move.
  g.addEdge(7, 0, 2.0);
  EXPECT_EQ(g.edgeNum, kRim);
  g.addDirectedEdge(0, 7);     // a second entry of 7
  // An index that forgot 7 at the first removal would now answer wrongly, as the later copy is
  // still in the list.
  g.deleteDirectedEdge(0, 7);  // removes the first; the second stays
  expectListedExactly("one of two copies removed");
  // The remaining copy of 7 is enough for addEdge to treat the edge as present.
  g.addEdge(0, 7, 2.0);
  EXPECT_EQ(g.edgeNum, kRim);  // +1 for the directed edge, -1 for the removal, none added
  // Here the only entry of 9 goes, so isNeighbor must turn false and the count falls to 99 until
  // the edge is added again.
  g.deleteDirectedEdge(0, 9);
  expectListedExactly("9 removed");
  g.addEdge(0, 9, 3.0);        // added again, at the end of 0's list
  EXPECT_EQ(g.adjLists[0].neighbors.back().id, 9);
  EXPECT_EQ(g.edgeNum, kRim);
  expectListedExactly("9 added again");
}

TEST(GraphStore, PointDistance) {
  // The differences are 3, 4 and 12; their squares sum to 169, whose root is exactly 13.
  EXPECT_EQ(computePointDistance({1, 2, 3}, {4, 6, 15}), 13.0);
  EXPECT_EQ(computePointDistance({-1, 0, 0}, {-1, 0, 0}), 0.0);
  // Summing the squares as (x + y) + z gives this last bit; x + (y + z) or (x + z) + y would
  // give 27.141296947640505.
  EXPECT_EQ(computePointDistance({9e-08, 6.3, 26.4}, {0, 0, 0}), 27.14129694764051);
}

TEST(GraphStore, SetVPCopiesThePositions) {
  Graph g(2, 0.1, 0);
  vector<Point3D> points = {{1, 2, 3}, {4, 5, 6}};
  g.setVP(points);
  ASSERT_EQ(g.VP.size(), 2u);
  EXPECT_EQ(g.VP[1].z, 6.0);
}

// A file that cannot be opened reads as an empty string, which matches none of the expected dumps,
// as each starts with the vertex count.
string readFile(const string& path) {
  std::ifstream in(path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A graph of n vertices with its edges in the order they are added, and the exact text of its
// dump.
struct DumpCase {
  const char* name;
  int n;
  vector<std::tuple<int, int, double>> edges;
  string expected;
};

// In the last case the edge given as (2, 0) is written from 0. Vertex 1 lists 3 before 2, as
// added, so (1 , 3) comes before (1 , 2). Weights appear with six significant digits.
TEST(GraphStore, WeightedEdgeListWritesEachEdgeOnceFromItsSmallerEnd) {
  const DumpCase cases[] = {
      {"single edge", 2, {{0, 1, 2.5}}, "2\n(0 , 1) --- 2.5\n"},
      {"no edges", 3, {}, "3\n"},
      {"list order, default number format",
       4,
       {{2, 0, 1.0 / 3}, {3, 1, 1e-7}, {1, 2, 123456789.0}},
       "4\n(0 , 2) --- 0.333333\n(1 , 3) --- 1e-07\n(1 , 2) --- 1.23457e+08\n"},
  };
  const string path = string(VARNHOLT_TEST_TMP) + "/store_weighted_graph.txt";
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The dump must replace a longer file completely, or the old tail would show up in the
    // comparison. The temporary stream closes at the end of this statement, so the text is on file
    // before the dump opens it.
    std::ofstream(path) << "earlier content that is longer than any dump\n\n\n";
    Graph g(c.n, 0.1, 0);
    for (const auto& [a, b, w] : c.edges) g.addEdge(a, b, w);
    g.outputWeightedGraph(path);
    EXPECT_EQ(readFile(path), c.expected);
  }
}

TEST(GraphStore, AdjacencyAndHeightDumps) {
  Graph g(3, 0.1, 0);
  g.addEdge(0, 2, 1.0);
  g.addEdge(0, 1, 1.0);
  // Each capture has to be ended by GetCapturedStdout before the next one starts, since only one
  // can be active at a time.
  testing::internal::CaptureStdout();
  g.printGraph();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "AdjList of Vertex 0\nhead -> 2 -> 1\n"
            "AdjList of Vertex 1\nhead -> 0\n"
            "AdjList of Vertex 2\nhead -> 0\n");

  g.adjLists[0].height = 0.0;
  g.adjLists[1].height = 0.5;
  g.adjLists[2].height = 1.0 / 3;
  // Set by hand because the heights above are written straight into the lists; the dump is
  // expected to print this value after them.
  g.maxHeight = 0.5;
  testing::internal::CaptureStdout();
  g.printHeightVal();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "0's height value: 0\n1's height value: 0.5\n2's height value: 0.333333\n"
            "\nMax Height: 0.5\n\n");
}

}  // namespace
