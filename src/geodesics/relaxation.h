// Dijkstra's relaxation, written once for every shortest-path search of the library: the
// distance rows on the Fibonacci heap and on the radix heap (distance_rows.cpp) and the range
// searches of the covering (base_points.cpp).
#pragma once

#include "varnholt/store/graph.h"
#include "varnholt/store/packed_edges.h"

#include <vector>

namespace varnholt {

// The edge to w of length `weight`, from the vertex just finalised at distance `reached`: a
// vertex not queued yet is queued at reached + weight, a queued one whose distance that lowers
// gets it, a final one is left as it is. Edges are relaxed in list order, and the order of the
// pushes and decreases is part of every result: among equal distances the queue's order decides
// which vertex comes out first.
//
// A search gives isFinal(w), isQueued(w), tentative(w) (the distance of a queued w), and
// queue(w, distance) and lower(w, distance), which update its queue and its distances.
template <typename Search>
inline void relaxEdge(Search& search, int w, double weight, double reached) {
  if (search.isFinal(w)) return;
  const double candidate = reached + weight;
  if (!search.isQueued(w))
    search.queue(w, candidate);
  else if (search.tentative(w) > candidate)
    search.lower(w, candidate);
}

// The arrays of packed adjacency rows, read where a search relaxes the edges of a vertex.
struct EdgeArrays {
  explicit EdgeArrays(const PackedEdges& edges)
      : start(edges.start.data()), ids(edges.ids.data()), weights(edges.weights.data()) {}
  const int* start;
  const int* ids;
  const double* weights;
};

// Every edge of v, in its row's order.
template <typename Search>
inline void relaxEdges(Search& search, const EdgeArrays& edges, int v, double reached) {
  for (int e = edges.start[v]; e < edges.start[v + 1]; ++e)
    relaxEdge(search, edges.ids[e], edges.weights[e], reached);
}

// Every edge of an adjacency list, in its order.
template <typename Search>
inline void relaxEdges(Search& search, const std::vector<Vertex>& neighbors, double reached) {
  for (const Vertex& entry : neighbors) relaxEdge(search, entry.id, entry.weight, reached);
}

}  // namespace varnholt
