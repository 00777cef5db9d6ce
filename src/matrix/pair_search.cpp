// Stand-in graphs for the search: base points renumbered densely, so that a stand-in costs
// memory in its base points, not in its mesh's vertices.
#include "pair_search.h"

#include <unordered_map>

namespace {

constexpr double kStandInDelta = 0.0;  // a stand-in samples nothing
constexpr int kStandInFaces = 0;

// A graph whose vertex k is the k-th distinct base point of a shape; it has the shape's base
// points in the same order with the same base-point numbers, and the shape's tolerances.
struct StandIn {
  Graph graph;
  std::vector<int> meshVertex;  // stand-in vertex -> vertex id of the mesh

  explicit StandIn(const PreparedShape& shape) : graph(distinctCount(shape), kStandInDelta,
                                                      kStandInFaces) {
    std::unordered_map<int, int> denseId;
    for (int v : shape.basePoints) {
      const auto [entry, isNew] = denseId.emplace(v, static_cast<int>(meshVertex.size()));
      if (isNew) meshVertex.push_back(v);
      // A vertex sampled twice keeps its later number, as in the shape's own graph.
      graph.baseIndex[entry->second] = static_cast<int>(graph.basePoints.size());
      graph.basePoints.push_back(entry->second);
    }
    graph.epsilon = shape.epsilon;
    graph.infinity = shape.infinity;
  }

  static int distinctCount(const PreparedShape& shape) {
    std::unordered_map<int, char> seen;
    for (int v : shape.basePoints) seen.emplace(v, 0);
    return static_cast<int>(seen.size());
  }
};

}  // namespace

PairResult searchPair(int firstPosition, const PreparedShape& first, int secondPosition,
                      const PreparedShape& second) {
  StandIn g1(first);
  StandIn g2(second);
  g1.graph.diagrams1 = first.diagrams;
  g1.graph.numH0s1 = first.numH0s;
  g1.graph.diagrams2 = second.diagrams;
  g1.graph.numH0s2 = second.numH0s;

  PairResult result;
  result.first = firstPosition;
  result.second = secondPosition;
  pair<int, int> realising;
  result.distance = g1.graph.searchVarnholtDistance(g2.graph, realising, result.comparisons);
  result.firstVertex = g1.meshVertex[realising.first];
  result.secondVertex = g2.meshVertex[realising.second];
  result.firstBaseCount = static_cast<int>(first.basePoints.size());
  result.secondBaseCount = static_cast<int>(second.basePoints.size());
  return result;
}
