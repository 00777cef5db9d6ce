// Every vertex's neighbours (and edge lengths) packed into flat arrays: compressed rows of the
// adjacency lists, the one layout the shortest-path runs and the diagram builders read.
#pragma once

#include "varnholt/store/graph.h"

namespace varnholt {

// Vertex ids in breadth-first order from vertex 0, each further component from its smallest
// vertex; fills `number`, the place of each vertex in that order. Neighbours lie near each
// other in it whatever the order of the mesh file.
inline std::vector<int> breadthFirstOrder(const std::vector<AdjList>& adjLists,
                                          std::vector<int>& number) {
  const int vertexNum = static_cast<int>(adjLists.size());
  number.assign(vertexNum, -1);
  std::vector<int> order;
  order.reserve(vertexNum);
  for (int root = 0; root < vertexNum; ++root) {
    if (number[root] >= 0) continue;
    number[root] = static_cast<int>(order.size());
    order.push_back(root);
    // order doubles as the queue: the vertices numbered but not yet expanded.
    for (size_t next = order.size() - 1; next < order.size(); ++next)
      for (const Vertex& entry : adjLists[order[next]].neighbors)
        if (number[entry.id] < 0) {
          number[entry.id] = static_cast<int>(order.size());
          order.push_back(entry.id);
        }
  }
  return order;
}

// The adjacency lists, each in insertion order, one array each for ids and lengths, so that a
// run over the graph reads them without a jump per vertex.
struct PackedEdges {
  // Whether the edge lengths are packed too (the diagrams read only the ids).
  enum class Lengths { Packed, Left };

  PackedEdges() = default;
  explicit PackedEdges(const std::vector<AdjList>& adjLists, Lengths lengths = Lengths::Packed) {
    pack(adjLists, lengths, [](int i) { return i; }, [](int v) { return v; });
  }
  // The graph renumbered: vertex order[i] becomes vertex i, and a neighbour w becomes
  // number[w] (number[order[i]] == i).
  PackedEdges(const std::vector<AdjList>& adjLists, const std::vector<int>& order,
              const std::vector<int>& number, Lengths lengths = Lengths::Packed) {
    pack(adjLists, lengths, [&](int i) { return order[i]; },
         [&](int v) { return number[v]; });
  }
  int vertexCount() const { return static_cast<int>(start.size()) - 1; }
  int degree(int v) const { return start[v + 1] - start[v]; }

  std::vector<int> start;  // edges of v: start[v] .. start[v + 1] - 1
  std::vector<int> ids;
  std::vector<double> weights;  // empty when Lengths::Left

 private:
  template <typename VertexAt, typename NumberOf>
  void pack(const std::vector<AdjList>& adjLists, Lengths lengths, VertexAt vertexAt,
            NumberOf numberOf) {
    const int vertexNum = static_cast<int>(adjLists.size());
    start.assign(static_cast<size_t>(vertexNum) + 1, 0);
    for (int i = 0; i < vertexNum; ++i)
      start[i + 1] = start[i] + static_cast<int>(adjLists[vertexAt(i)].neighbors.size());
    ids.reserve(start.back());
    if (lengths == Lengths::Packed) weights.reserve(start.back());
    for (int i = 0; i < vertexNum; ++i)
      for (const Vertex& entry : adjLists[vertexAt(i)].neighbors) {
        ids.push_back(numberOf(entry.id));
        if (lengths == Lengths::Packed) weights.push_back(entry.weight);
      }
  }
};

}  // namespace varnholt
