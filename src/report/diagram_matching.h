// A bottleneck matching between two diagrams, as a page draws it: which point goes where.
//
// The costs are varnholt's: the L-infinity distance between two points, and |y - x| from a
// point (x, y) to its own diagonal point (x, x). The matching found has the smallest largest
// cost of all matchings, compared exactly (no tolerance). Where the search's greedy pass
// settled a comparison, its reported value can lie below that cost (its records keep the
// least cost a row met); a page shows both.
#pragma once

#include "varnholt/store/graph.h"

#include <vector>

namespace varnholt::report {

// Beyond this many point pairs (P x Q) the diagrams are not matched here: the search for the
// matching holds and sorts that many costs.
constexpr long long kMatchedPairsLimit = 250000;

constexpr int kDiagonal = -1;

struct MatchedPair {
  int first;   // a point of the first diagram, or kDiagonal: the second's point goes there
  int second;  // a point of the second diagram, or kDiagonal
  double cost;
};

struct DiagramMatching {
  bool matched = false;  // false: the diagrams were too large (kMatchedPairsLimit)
  double cost = 0.0;     // the largest cost of the pairs; 0 for two empty diagrams
  // Every point of both diagrams once; pairs of two diagonal points are left out. In order:
  // the first diagram's points, then the second's points that go to the diagonal.
  std::vector<MatchedPair> pairs;
  int critical = -1;  // the first pair of largest cost, -1 when there is no pair
};

DiagramMatching bottleneckMatching(const Diagram& first, const Diagram& second);

}  // namespace varnholt::report
