// The diagrams of random graphs against two other routes: the zero-dimensional pairs against
// super-level-set components recomputed from scratch at every level, and, on graphs without
// triangles, the one-dimensional pairs against GUDHI's extended persistence of the graph.
//
// Both routes use the vertex order of the pairings, (height, id): the brute force sorts by it,
// and GUDHI is given each vertex's rank in it as its value, so equal heights are broken the
// same way. The multisets of (birth, death) values are compared.
#include <gtest/gtest.h>

#include <gudhi/Persistent_cohomology.h>
#include <gudhi/Simplex_tree.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>

#include "varnholt/store/graph.h"

using namespace varnholt;

using std::pair;
using std::string;
using std::vector;

namespace {

using Points = vector<pair<double, double>>;

struct RandomGraph {
  int n = 0;
  vector<pair<int, int>> edges;  // in the order they are added
  vector<int> weights;           // small integers, for geodesic heights
};

// Portable draws: the raw output of mt19937 is fixed by the standard, distributions are not.
int draw(std::mt19937& rng, int count) {
  return static_cast<int>(rng() % static_cast<uint32_t>(count));
}

bool hasCommonNeighbour(const vector<vector<int>>& adjacent, int a, int b) {
  for (const int x : adjacent[a])
    if (std::find(adjacent[b].begin(), adjacent[b].end(), x) != adjacent[b].end()) return true;
  return false;
}

// A connected graph on 1..maxVertices vertices: a random spanning tree over shuffled ids and
// some extra edges; with `triangleFree` no edge closes a triangle.
RandomGraph randomConnectedGraph(std::mt19937& rng, int maxVertices, bool triangleFree) {
  RandomGraph g;
  g.n = 1 + draw(rng, maxVertices);
  vector<int> label(g.n);
  std::iota(label.begin(), label.end(), 0);
  for (int i = g.n - 1; i > 0; --i) std::swap(label[i], label[draw(rng, i + 1)]);
  vector<vector<int>> adjacent(g.n);
  auto tryEdge = [&](int a, int b) {
    if (a == b) return;
    if (std::find(adjacent[a].begin(), adjacent[a].end(), b) != adjacent[a].end()) return;
    if (triangleFree && hasCommonNeighbour(adjacent, a, b)) return;
    adjacent[a].push_back(b);
    adjacent[b].push_back(a);
    g.edges.emplace_back(a, b);
    g.weights.push_back(1 + draw(rng, 3));
  };
  for (int i = 1; i < g.n; ++i) tryEdge(label[i], label[draw(rng, i)]);
  const int extra = draw(rng, g.n + 2);
  for (int e = 0; e < extra; ++e) tryEdge(draw(rng, g.n), draw(rng, g.n));
  return g;
}

// Geodesic distances from `base` over the integer weights, divided by the largest.
vector<double> geodesicHeights(const RandomGraph& g, int base) {
  const int unreached = std::numeric_limits<int>::max();
  vector<int> dist(g.n, unreached);
  dist[base] = 0;
  for (int round = 0; round < g.n; ++round)  // Bellman-Ford: n rounds settle every path
    for (size_t e = 0; e < g.edges.size(); ++e) {
      const int a = g.edges[e].first, b = g.edges[e].second, w = g.weights[e];
      if (dist[a] != unreached) dist[b] = std::min(dist[b], dist[a] + w);
      if (dist[b] != unreached) dist[a] = std::min(dist[a], dist[b] + w);
    }
  const int far = *std::max_element(dist.begin(), dist.end());
  vector<double> heights(g.n, 0.0);
  if (far > 0)
    for (int i = 0; i < g.n; ++i) heights[i] = static_cast<double>(dist[i]) / far;
  return heights;
}

// Heights with the base point at 0: all distinct, or from five levels (many ties), or
// geodesic over random integer weights (ties and no local minimum but the base).
vector<double> randomHeights(std::mt19937& rng, const RandomGraph& g, int base, int kind) {
  if (kind == 2) return geodesicHeights(g, base);
  vector<double> heights(g.n);
  if (kind == 0) {
    vector<int> rank(g.n);
    std::iota(rank.begin(), rank.end(), 1);
    for (int i = g.n - 1; i > 0; --i) std::swap(rank[i], rank[draw(rng, i + 1)]);
    for (int i = 0; i < g.n; ++i) heights[i] = static_cast<double>(rank[i]) / g.n;
  } else {
    for (int i = 0; i < g.n; ++i) heights[i] = draw(rng, 5) / 4.0;
  }
  heights[base] = 0.0;
  return heights;
}

string describe(const RandomGraph& g, const vector<double>& heights, int base) {
  std::ostringstream out;
  out.precision(17);
  out << g.n << " vertices, base point " << base << "\nedges (in order):";
  for (const pair<int, int>& e : g.edges) out << " " << e.first << "-" << e.second;
  out << "\nheights:";
  for (int i = 0; i < g.n; ++i) out << " " << i << ":" << heights[i];
  return out.str();
}

// Rank of every vertex in the order (height, id).
vector<int> ranksByHeightThenId(const vector<double>& heights) {
  vector<int> order(heights.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return heights[a] < heights[b] || (heights[a] == heights[b] && a < b);
  });
  vector<int> rank(heights.size());
  for (size_t p = 0; p < order.size(); ++p) rank[order[p]] = static_cast<int>(p);
  return rank;
}

// Zero-dimensional pairs of the super-level sets, level by level from the top: before vertex
// v joins, the components of the vertices above it are found by a fresh search; of those its
// neighbours touch, all but the one with the highest top vertex die at v.
Points bruteForcePairsH0(const RandomGraph& g, const vector<double>& heights) {
  const vector<int> rank = ranksByHeightThenId(heights);
  vector<int> byRank(g.n);
  for (int i = 0; i < g.n; ++i) byRank[rank[i]] = i;
  vector<vector<int>> adjacent(g.n);
  for (const pair<int, int>& e : g.edges) {
    adjacent[e.first].push_back(e.second);
    adjacent[e.second].push_back(e.first);
  }
  Points pairs;
  for (int p = g.n - 1; p >= 0; --p) {
    const int v = byRank[p];
    // top[x]: the highest vertex of x's component among the vertices of rank above p.
    vector<int> top(g.n, -1);
    for (int q = g.n - 1; q > p; --q) {
      const int start = byRank[q];
      if (top[start] != -1) continue;
      vector<int> stack = {start};  // visited from the highest unvisited vertex: it is the top
      top[start] = start;
      while (!stack.empty()) {
        const int x = stack.back();
        stack.pop_back();
        for (const int y : adjacent[x])
          if (rank[y] > p && top[y] == -1) {
            top[y] = start;
            stack.push_back(y);
          }
      }
    }
    vector<int> touched;
    for (const int y : adjacent[v])
      if (rank[y] > p && std::find(touched.begin(), touched.end(), top[y]) == touched.end())
        touched.push_back(top[y]);
    std::sort(touched.begin(), touched.end(), [&](int a, int b) { return rank[a] > rank[b]; });
    for (size_t i = 1; i < touched.size(); ++i) pairs.emplace_back(heights[v], heights[touched[i]]);
  }
  return pairs;
}

// The one-dimensional points of the extended persistence of the graph under the lower-star
// filtration of the ranks: a cycle born (ascending) at the vertex where it closes and killed
// (descending) at its lowest vertex. Returned as (lower height, higher height).
Points gudhiExtendedPairsH1(const RandomGraph& g, const vector<double>& heights) {
  using SimplexTree = Gudhi::Simplex_tree<>;
  using Field = Gudhi::persistent_cohomology::Field_Zp;
  using Cohomology = Gudhi::persistent_cohomology::Persistent_cohomology<SimplexTree, Field>;
  Points pairs;
  if (g.n < 2) return pairs;  // the extension needs two distinct values
  const vector<int> rank = ranksByHeightThenId(heights);
  vector<int> byRank(g.n);
  for (int i = 0; i < g.n; ++i) byRank[rank[i]] = i;

  SimplexTree tree;
  for (int i = 0; i < g.n; ++i) tree.insert_simplex({i}, rank[i]);
  for (const pair<int, int>& e : g.edges)
    tree.insert_simplex({e.first, e.second}, std::max(rank[e.first], rank[e.second]));
  const auto extension = tree.extend_filtration();
  Cohomology cohomology(tree);
  cohomology.init_coefficients(2);
  cohomology.compute_persistent_cohomology();
  for (const auto& interval : cohomology.get_persistent_pairs()) {
    const auto birth = std::get<0>(interval);
    const auto death = std::get<1>(interval);
    if (tree.dimension(birth) != 1 || death == tree.null_simplex()) continue;
    const auto born = tree.decode_extended_filtration(tree.filtration(birth), extension);
    const auto died = tree.decode_extended_filtration(tree.filtration(death), extension);
    if (born.second != Gudhi::Extended_simplex_type::UP ||
        died.second != Gudhi::Extended_simplex_type::DOWN)
      continue;  // relative classes stand for zero-dimensional features
    const double closing = heights[byRank[std::lround(born.first)]];
    const double lowest = heights[byRank[std::lround(died.first)]];
    pairs.emplace_back(lowest, closing);
  }
  return pairs;
}

Points sorted(Points points) {
  std::sort(points.begin(), points.end());
  return points;
}

// Runs `graphs` random graphs of one family, three height functions each, all on one Graph so
// that the reused tables of one base point serve the next.
void checkAgainstOracles(uint32_t seed, int graphs, bool triangleFree) {
  std::mt19937 rng(seed);
  for (int t = 0; t < graphs; ++t) {
    const RandomGraph rg = randomConnectedGraph(rng, 24, triangleFree);
    Graph g(rg.n, 0.1, 0);
    for (size_t e = 0; e < rg.edges.size(); ++e)
      g.addEdge(rg.edges[e].first, rg.edges[e].second, rg.weights[e]);
    g.avgEdgeLength = 0.0;  // keep every pair: 0 > |a - b| never holds
    for (int kind = 0; kind < 3; ++kind) {
      const int base = draw(rng, rg.n);
      const vector<double> heights = randomHeights(rng, rg, base, kind);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", graph " + std::to_string(t) + ", kind " +
                   std::to_string(kind) + "\n" + describe(rg, heights, base));
      g.shortestDist = {heights};
      g.basePoints = {base};
      std::fill(g.baseIndex.begin(), g.baseIndex.end(), -1);
      g.baseIndex[base] = 0;
      g.computeDiagram(base);

      ASSERT_GE(g.numH0, 1);
      const Points h0(g.diagram.begin(), g.diagram.begin() + (g.numH0 - 1));
      const Points h1(g.diagram.begin() + g.numH0, g.diagram.end());
      EXPECT_EQ(g.diagram[g.numH0 - 1],
                std::make_pair(0.0, *std::max_element(heights.begin(), heights.end())));
      EXPECT_EQ(sorted(h0), sorted(bruteForcePairsH0(rg, heights))) << "zero-dimensional pairs";
      if (triangleFree) {
        EXPECT_EQ(sorted(h1), sorted(gudhiExtendedPairsH1(rg, heights))) << "one-dimensional pairs";
      }
      if (::testing::Test::HasFailure()) return;  // one graph that shows the fault is enough
    }
  }
}

TEST(PersistenceOracle, TriangleFreeGraphsMatchBruteForceAndExtendedPersistence) {
  checkAgainstOracles(20240611u, 300, true);
}

TEST(PersistenceOracle, GraphsWithTrianglesMatchBruteForceComponents) {
  checkAgainstOracles(7u, 200, false);
}

}  // namespace
