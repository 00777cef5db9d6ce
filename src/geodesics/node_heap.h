// The queue of the shortest-path runs and range searches: a Fibonacci heap of nodes, whose
// order among equal distances is part of a result (it decides the far end of a sweep).
#pragma once

#include <boost/heap/fibonacci_heap.hpp>

namespace varnholt {

// A queue entry of the shortest-path runs and range searches.
struct node {
  node(int id, double dist) : id(id), dist(dist) {}
  int id;
  double dist;  // tentative distance from the source, mesh units
};

// Puts a node of smallest `dist` on top of the heap.
struct mycomparison {
  bool operator()(const node& a, const node& b) const { return a.dist > b.dist; }
};

using NodeHeap = boost::heap::fibonacci_heap<node, boost::heap::compare<mycomparison>>;

}  // namespace varnholt
