// Bottleneck: the distance between two persistence diagrams, and between two base points.
//
// Promises: Graph::computeBottleneckDistanceDiagram and storedDiagramDistance give the value of
// the cost-matrix route to the last bit, computed by range queries over point trees wherever
// that gives the same value (every diagram of finite heights), in memory linear in the points
// that a thread keeps for its next call. The cost rules stand in bottleneck_costs.h alone.
// Builds on the store.
//
// Files: bottleneck.cpp (the entry points), bottleneck_costs.h (the point cost, admissibility,
// the greedy scan's rule), bottleneck_internal.h (the pieces both routes share),
// bottleneck_reference.cpp (the cost-matrix route), bottleneck_search.cpp and
// bottleneck_matching.cpp (the geometric route), point_tree.h/.cpp (the points' tree).
#pragma once

#include "varnholt/store/graph.h"

#include <utility>

namespace varnholt {

// L-infinity distance between two diagram points: pointCost (bottleneck_costs.h).
double computeDistance(std::pair<double, double>& p, std::pair<double, double>& q);
// The base-point diagram distance between two stored diagrams, each its H0 part (the first
// numH0 points) then its H1 part: the larger of the two parts' bottleneck distances, the first
// diagram first, under the given epsilon and infinity. Neither diagram changes; the working
// copies are the calling thread's, so a thread that has compared diagrams this large before
// allocates nothing.
double storedDiagramDistance(const Diagram& first, int firstNumH0, const Diagram& second,
                             int secondNumH0, double epsilon, double infinity);
// qsort comparator over doubles.
int compare(const void* x, const void* y);

}  // namespace varnholt
