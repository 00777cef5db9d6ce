// The pieces of a graph, counted for the line that explains "not connected!": hand-worked
// graphs, and the sizes against a union-find of the same edges.
#include "varnholt/store/graph.h"
#include "varnholt/store/graph_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace varnholt;

namespace {

using Edges = std::vector<std::pair<int, int>>;

// Builds the graph both tests hand to findPieces. Each edge gets weight 1, since only which
// vertices are joined matters here. The points are taken by value so that they can be moved into
// setVP.
Graph graphOf(int n, const Edges& edges, std::vector<Point3D> points) {
  Graph g(n, 0.1, 0);
  for (const auto& [a, b] : edges) g.addEdge(a, b, 1.0);
  g.setVP(std::move(points));
  return g;
}

// Vertex v sits at (v, 0, 0), so no two vertices share a position and the message gains no clause
// about unwelded copies.
std::vector<Point3D> distinctPoints(int n) {
  std::vector<Point3D> points;
  for (int v = 0; v < n; ++v) points.push_back({static_cast<double>(v), 0, 0});
  return points;
}

TEST(GraphPieces, HandWorkedGraphs) {
  const struct {
    const char* name;
    int n;
    Edges edges;
    std::vector<Point3D> points;  // empty: distinct ones
    int count;
    // The smallest vertex outside vertex 0's piece, or -1 when there is a single piece.
    int unreached;
    std::string message;
  } cases[] = {
      {"connected", 3, {{0, 1}, {1, 2}}, {}, 1, -1, ""},
      {"two triangles", 6, {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 3}}, {}, 2, 3,
       "cannot be reached from vertex 0; the graph is not connected: 2 pieces, of 3 and 3 "
       "vertices"},
      {"five pieces: the three largest named; vertex 0 alone", 9,
       {{1, 2}, {2, 3}, {3, 4}, {5, 6}}, {}, 5, 1,
       "cannot be reached from vertex 0; the graph is not connected: 5 pieces, the largest of 4, "
       "2 and 1 vertices"},
      {"copies at one position, -0 and 0 alike", 4, {{0, 1}, {2, 3}},
       {{0, 0, 0}, {1, 0, 0}, {-0.0, 0, -0.0}, {1, 0, 0}}, 2, 2,
       "cannot be reached from vertex 0; the graph is not connected: 2 pieces, of 2 and 2 "
       "vertices; the mesh holds unwelded copies (4 vertices at 2 positions)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GraphPieces pieces =
        findPieces(graphOf(c.n, c.edges, c.points.empty() ? distinctPoints(c.n) : c.points));
    EXPECT_EQ(pieces.count, c.count);
    EXPECT_EQ(pieces.unreached, c.unreached);
    // A connected graph has nothing to explain, so its empty message is not compared.
    if (c.count > 1) {
      EXPECT_EQ(describePieces(pieces), c.message);
    }
  }
}

// Random sparse graphs: the sizes, largest first, are those of a union-find of the edges, and
// the vertex named is the smallest outside vertex 0's class.
TEST(GraphPieces, SizesAgreeWithAUnionFind) {
  // The fixed seed gives the same graphs on every run, so a failing trial number can be
  // reproduced.
  std::mt19937 random(26);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 2 + static_cast<int>(random() % 60);
    Edges edges;
    // Between 0 and n - 1 edges, drawn with repeats and self-loops allowed; neither changes the
    // classes. The two ends may be drawn in either order, which gives the same undirected edge.
    for (int e = static_cast<int>(random() % n); e > 0; --e)
      edges.emplace_back(static_cast<int>(random() % n), static_cast<int>(random() % n));
    std::vector<int> parent(n);
    for (int v = 0; v < n; ++v) parent[v] = v;
    // Finds the representative of v's class and points each vertex on the way straight at it. It
    // is a std::function so that the lambda can call itself.
    const std::function<int(int)> root = [&](int v) {
      return parent[v] == v ? v : parent[v] = root(parent[v]);
    };
    for (const auto& [a, b] : edges) parent[root(a)] = root(b);
    std::vector<int> sizes(n, 0);
    // Sizes are counted at each class's root; the other slots stay 0 and are erased next.
    for (int v = 0; v < n; ++v) ++sizes[root(v)];
    sizes.erase(std::remove(sizes.begin(), sizes.end(), 0), sizes.end());
    // Sorting through reverse iterators puts the largest first.
    std::sort(sizes.rbegin(), sizes.rend());
    int unreached = -1;
    for (int v = 0; v < n && unreached < 0; ++v)
      if (root(v) != root(0)) unreached = v;
    const GraphPieces pieces = findPieces(graphOf(n, edges, distinctPoints(n)));
    EXPECT_EQ(pieces.sizes, sizes) << trial;
    EXPECT_EQ(pieces.count, static_cast<int>(sizes.size())) << trial;
    EXPECT_EQ(pieces.unreached, unreached) << trial;
  }
}

}  // namespace
