// The given points of one diagram in a two-dimensional tree, for the questions the bottleneck
// distance asks of them: which points lie within a cost of a query point, which of those are
// still free, how many costs fall in a range.
//
// A point's cost from the query point p is pointCost(p, point) (bottleneck_costs.h). A subtree
// is judged by the least and the largest cost a point of its bounding box can have: a rounded
// difference is monotone in each operand, so the bounds taken at the box's sides hold for every
// point inside, to the last bit, and no query answer depends on the shape of the tree.
#pragma once

#include "varnholt/bottleneck/bottleneck_costs.h"

#include <utility>
#include <vector>

namespace varnholt {

class PointTree {
 public:
  // The tree over points[ids[0]], ..., points[ids[count - 1]]. Each id's position in the tree
  // is written to slotOfId[id], for kill(). Reuses its storage.
  void build(const DiagramPoint* points, const int* ids, int count, int* slotOfId);
  int size() const { return static_cast<int>(order_.size()); }

  // The least cost from p, and the smallest id that has it; (+inf, -1) when empty.
  std::pair<double, int> nearest(const DiagramPoint& p) const;
  // Appends to out every id above afterId whose cost from p is at most bound.
  void collectWithin(const DiagramPoint& p, double bound, int afterId, std::vector<int>& out) const;
  // The number of points whose cost from p lies in [low, high).
  long long countInRange(const DiagramPoint& p, double low, double high) const;
  // Appends to out the cost of every point whose cost from p lies in [low, high).
  void costsInRange(const DiagramPoint& p, double low, double high,
                    std::vector<double>& out) const;
  // The least cost from p that is at least low, or below `below` (returned when none is).
  double leastCostFrom(const DiagramPoint& p, double low, double below) const;

  // Free points: every point is free after reviveAll(); kill() takes one out.
  void reviveAll();
  void kill(int slot);
  // The least cost from p of a free point, and the smallest such id; (+inf, -1) when none.
  std::pair<double, int> nearestFree(const DiagramPoint& p) const;
  // A free point admissible at M from p, which is then killed; -1 when there is none.
  int takeAdmissible(const DiagramPoint& p, double M, double epsilon);
  // Kills every free point admissible at M from p and appends its id to out.
  void takeAllAdmissible(const DiagramPoint& p, double M, double epsilon, std::vector<int>& out);

 private:
  struct Node {
    double xmin, xmax, ymin, ymax;
    int begin, end;   // positions in order_
    int right;        // index of the right child; the left child follows the node; -1: a leaf
    int minId, maxId;
    int free;         // free points below
  };
  struct CostBounds {
    double low, high;
  };

  int buildNode(int begin, int end);
  CostBounds bounds(const Node& node, const DiagramPoint& p) const;
  double cost(const DiagramPoint& p, int slot) const;

  void nearestIn(int node, const DiagramPoint& p, bool freeOnly, double& best, int& bestSlot) const;
  void collectIn(int node, const DiagramPoint& p, double bound, int afterId,
                 std::vector<int>& out) const;
  long long countIn(int node, const DiagramPoint& p, double low, double high) const;
  void costsIn(int node, const DiagramPoint& p, double low, double high,
               std::vector<double>& out) const;
  void leastIn(int node, const DiagramPoint& p, double low, double& best) const;
  int takeIn(int node, const DiagramPoint& p, double M, double epsilon);
  void takeAllIn(int node, const DiagramPoint& p, double M, double epsilon,
                 std::vector<int>& out);
  void takeWholeNode(int node, std::vector<int>& out);

  const DiagramPoint* points_ = nullptr;
  std::vector<int> order_;      // ids, arranged so that every node holds a contiguous run
  std::vector<char> alive_;     // by position
  std::vector<Node> nodes_;     // the root first
};

}  // namespace varnholt
