// Geodesics: the distances of a graph from its base points, and the base points themselves.
//
// Promises: the distance rows (Graph::computeShortestDistanceDj, one Dijkstra run per base point
// on worker threads, the same rows bit for bit on any number of threads), the double-sweep
// diameter (Graph::computeDiameter, computeDiameters) and the greedy random covering by base
// points (Graph::sampleBasePoints, from rand() or from a RandomSource such as ShapeRandom). A
// graph in pieces is a GraphNotConnected, rows beyond memory a MemoryError. Every distance
// after the rows is a fraction of the diameter. Builds on the store and the system areas.
//
// Files: distance_rows.cpp/.h (the rows on a ring of buckets or the radix heap, and the double
// sweep), base_points.cpp (the range search and the covering), relaxation.h (the one relaxation
// of every search), radix_queue.h (the rows' radix heap), node_heap.h and pooled_heap.h (the
// Fibonacci heaps of the far ends and the range searches), shape_random.h (seeded draws keyed
// by a mesh's content).
#pragma once

#include "varnholt/store/graph.h"

namespace varnholt {

// computeDiameter of both graphs, on two threads when there are; a failure is G1's if it has
// one, as when G1's comes first; GraphNotConnected names the graph, 1 or 2.
void computeDiameters(Graph& g1, Graph& g2);

}  // namespace varnholt
