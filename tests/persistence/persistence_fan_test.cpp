// Vertices of huge degree: a fan of triangles around one hub and a hub under a ring of bridges.
// Their diagrams follow from the shapes alone, at every size; the large sizes must take seconds
// (a hub of 60,000 neighbours fits the 16-bit slots of the neighbour-pair table, one of 100,000
// does not), which the test's time limit watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "varnholt/store/graph.h"

using namespace varnholt;

using std::pair;
using std::vector;

namespace {

const int kHubSizes[] = {8, 60000, 100000};

// Heights given directly as the one row of base point `base`; avgEdgeLength 0 keeps every pair.
void setHeights(Graph& g, int base, vector<double> heights) {
  g.shortestDist = {std::move(heights)};
  g.basePoints = {base};
  g.baseIndex[base] = 0;
  g.avgEdgeLength = 0.0;
}

int countOf(const vector<pair<double, double>>& pairs, pair<double, double> point) {
  return static_cast<int>(std::count(pairs.begin(), pairs.end(), point));
}

// Hub 0 and the open rim 1..n+1, triangle j = (0, j+1, j+2), its sides added as a mesh's are.
Graph makeFan(int n) {
  Graph g(n + 2, 0.1, n);
  for (int j = 0; j < n; ++j) {
    g.addEdge(0, j + 1, 1.0);
    g.addEdge(j + 1, j + 2, 0.5);
    g.addEdge(0, j + 2, 1.0);
  }
  return g;
}

TEST(HighDegree, FanAddsEachSideOnceWhicheverWayItIsGivenAgain) {
  for (const int n : kHubSizes) {
    SCOPED_TRACE("fan of " + std::to_string(n) + " triangles");
    Graph g = makeFan(n);
    const double total = g.totalEdgeLength;
    EXPECT_EQ(g.edgeNum, 2 * n + 1);
    EXPECT_EQ(total, (n + 1) * 1.0 + n * 0.5);
    for (int j = 0; j < n; ++j) {
      g.addEdge(j + 2, 0, 7.0);
      g.addEdge(j + 2, j + 1, 7.0);
      g.addEdge(0, 0, 7.0);
    }
    EXPECT_EQ(g.edgeNum, 2 * n + 1);
    EXPECT_EQ(g.totalEdgeLength, total);
    ASSERT_EQ(g.adjLists[0].neighbors.size(), static_cast<size_t>(n + 1));
    for (int r = 1; r <= n + 1; ++r) EXPECT_EQ(g.adjLists[0].neighbors[r - 1].id, r);
    EXPECT_TRUE(g.isNeighbor(0, n + 1));
    EXPECT_FALSE(g.isNeighbor(0, 0));
  }
}

// The rim alternates between 1 (even places, the ends among them) and 0.5, the hub is the base
// point at 0. Each of the n/2 low rim vertices joins its two high neighbours: n/2 components die
// at 0.5; the fan is a disk, so there is no cycle.
TEST(HighDegree, FanWithAZigzagRimHasOnePairPerValley) {
  for (const int n : kHubSizes) {
    SCOPED_TRACE("fan of " + std::to_string(n) + " triangles");
    Graph g = makeFan(n);
    vector<double> heights(n + 2);
    for (int j = 0; j <= n; ++j) heights[j + 1] = j % 2 == 0 ? 1.0 : 0.5;
    setHeights(g, 0, heights);
    g.computeDiagram(0);
    EXPECT_TRUE(g.pairsH1.empty());
    ASSERT_EQ(g.pairsH0.size(), static_cast<size_t>(n / 2));
    EXPECT_EQ(countOf(g.pairsH0, {0.5, 1.0}), n / 2);
    vector<int> diesAt(n + 2, 0);
    for (const pair<int, int>& p : g.pairVerticesH0) {
      ++diesAt[p.first];
      EXPECT_EQ(std::abs(p.first - p.second), 1) << "a valley pairs with a rim neighbour";
    }
    for (int j = 1; j <= n; j += 2) EXPECT_EQ(diesAt[j + 1], 1) << "valley " << j;
    EXPECT_EQ(g.maxVertex, n + 1);
    EXPECT_EQ(g.numH0, n / 2 + 1);
    EXPECT_EQ(g.diagram.size(), static_cast<size_t>(n / 2 + 1));
  }
}

// Hub 0 at height 0 under the rim 1..n at 0.5, the rim closed into a ring through the bridges
// n+1..2n at 1 (bridge n+1+i joins rim vertices 1+i and 1+(i+1)%n), no triangles. The ring's
// rim components meet at the bridges: n-1 die at 0.5. Of the n independent cycles, n-1 are
// lowest at the hub and close at the first n-1 bridges; the ring itself is lowest at rim vertex
// 1, the last rim vertex the top-down pass reaches.
TEST(HighDegree, HubUnderARingOfBridgesClosesACycleAtEachBridgeButOne) {
  for (const int n : kHubSizes) {
    SCOPED_TRACE("ring of " + std::to_string(n) + " bridges");
    Graph g(2 * n + 1, 0.1, 0);
    for (int i = 0; i < n; ++i) g.addEdge(0, 1 + i, 1.0);
    for (int i = 0; i < n; ++i) {
      g.addEdge(n + 1 + i, 1 + i, 1.0);
      g.addEdge(n + 1 + i, 1 + (i + 1) % n, 1.0);
    }
    vector<double> heights(2 * n + 1, 1.0);
    heights[0] = 0.0;
    for (int i = 1; i <= n; ++i) heights[i] = 0.5;
    setHeights(g, 0, heights);
    g.computeDiagram(0);
    ASSERT_EQ(g.pairsH0.size(), static_cast<size_t>(n - 1));
    EXPECT_EQ(countOf(g.pairsH0, {0.5, 1.0}), n - 1);
    ASSERT_EQ(g.pairsH1.size(), static_cast<size_t>(n));
    EXPECT_EQ(countOf(g.pairsH1, {0.0, 1.0}), n - 1);
    EXPECT_EQ(countOf(g.pairsH1, {0.5, 1.0}), 1);
    for (int i = 0; i + 1 < n; ++i)
      EXPECT_EQ(g.pairVerticesH1[i], (pair<int, int>(0, n + 1 + i))) << "cycle " << i;
    EXPECT_EQ(g.pairVerticesH1.back().first, 1);
    EXPECT_EQ(g.numH0, n);
    EXPECT_EQ(g.diagram.size(), static_cast<size_t>(2 * n));
  }
}

}  // namespace
