// The cost rules of the bottleneck distance, written once for both routes: the cost matrix
// (bottleneck_reference.cpp) and the range queries over point trees (bottleneck_search.cpp,
// bottleneck_matching.cpp, point_tree.cpp). What pairing two points costs, which costs a
// threshold admits, and which cost a row's greedy scan takes as its new best: both routes
// therefore decide alike, to the last bit, and a change to a tolerance is made here only.
#pragma once

#include <cmath>
#include <utility>

namespace varnholt {

using DiagramPoint = std::pair<double, double>;

// The cost of pairing p with q: the larger of |dx| and |dy|.
inline double pointCost(const DiagramPoint& p, const DiagramPoint& q) {
  const double dx = std::abs(p.first - q.first);
  const double dy = std::abs(p.second - q.second);
  return dx > dy ? dx : dy;
}

// The cost of pairing a given point (x, y) with its own diagonal point (x, x): |y - x|, what
// pointCost gives for the two.
inline double spread(const DiagramPoint& p) { return std::abs(p.second - p.first); }

// Whether a cost counts at threshold M: below it, or within epsilon of it. The same test for
// every threshold; it is monotone in the cost, which lets a whole subtree be judged at once.
inline bool admissible(double cost, double M, double epsilon) {
  return cost < M || std::abs(cost - M) < epsilon;
}

// Whether the cost d takes the place of `best`, the least cost a row's greedy scan has met so
// far: any cost below it or less than epsilon above it, so that among costs within epsilon of
// each other the later column wins.
inline bool setsBest(double d, double best, double epsilon) { return epsilon > d - best; }

}  // namespace varnholt
