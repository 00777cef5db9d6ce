// The pieces of the distance rows that the route holding every row (distance_rows.cpp) and the
// route streaming them (base_point_diagrams.cpp) share.
#pragma once

#include "varnholt/store/graph.h"
#include "varnholt/store/packed_edges.h"
#include "varnholt/geodesics/radix_queue.h"

#include <cstddef>
#include <functional>

namespace varnholt {

namespace rows {

// The graph with its vertices renumbered in breadth-first order from vertex 0 (each further
// component from its smallest vertex), so that a run reads the neighbours of a vertex near
// those it read last: a mesh file need not list neighbouring vertices near each other.
//
// `diameter` (the double sweep's, 0 when not known) bounds a row's largest distance (by twice
// it): where the rows then pass few enough buckets, they run on a ring of buckets half the
// shortest edge wide instead of the radix heap.
struct LocalEdges {
  explicit LocalEdges(const std::vector<AdjList>& adjLists, double diameter = 0);
  std::vector<int> local;  // vertex id -> its number in `edges`
  PackedEdges edges;
  double bucketWidth = 0;  // 0: the rows run on the radix heap
  size_t ringBuckets = 0;  // a power of 2
};

// The tables of one thread's runs on the renumbered graph, made once and reused.
struct LocalRunWork {
  explicit LocalRunWork(int vertexNum) : state(vertexNum), dist(vertexNum) {}
  RadixQueue queue;
  std::vector<std::vector<int>> ring;  // the buckets, by bucket number modulo their count
  std::vector<char> state;
  std::vector<double> dist;  // mesh units, by new number
};

// Dijkstra from vertex `source` into work.dist; returns the largest distance. Any queue that
// pops a smallest key gives these distances bit for bit: each is the smallest of the same sums,
// whichever of two equal keys leaves first. Throws GraphNotConnected when some vertex cannot
// be reached.
double runLocalShortestPaths(const LocalEdges& graph, int source, LocalRunWork& work);

// The distances of the last run of `work`, by vertex id, each divided by `scale`.
void copyRow(const LocalEdges& graph, const LocalRunWork& work, double scale, double* row);

// The largest distance of every base point's row, by base-point number, the runs spread over
// worker threads; `useRow(r, work)`, if given, reads row r from `work` on the thread that made
// it. observer->advanced(done + rows finished) after each row the calling thread finished.
std::vector<double> rowMaxima(const Graph& g, const LocalEdges& graph,
                         const std::function<void(size_t, const LocalRunWork&)>& useRow,
                         ProgressObserver* observer, long long done);

// Folds the row maxima into g.diameter in base-point order, as one run after the other would;
// farthestVertex becomes the Fibonacci heap's far end of the row that last raised it. Sets
// avgEdgeLength and epsilon from the final diameter.
void foldRowMaxima(Graph& g, const std::vector<double>& farthest);
void setEdgeScales(Graph& g);

// Whether `rowCount` rows of `vertexNum` doubles and the tables of `workers` workers of
// `workerBytes` each fit what this process can have now (true where it cannot be told).
bool rowsFitMemory(double rowCount, int vertexNum, int workers, double workerBytes);

}  // namespace rows

}  // namespace varnholt
