// The two-dimensional tree of diagram points behind the bottleneck distance.
#include "varnholt/bottleneck/point_tree.h"

#include <algorithm>
#include <limits>

namespace varnholt {

namespace {

// Arranges planar points in a binary tree and answers nearest, range and removal queries by
// comparing cost bounds of bounding boxes before looking at single points. build() permutes the
// ids so that every node covers a contiguous run of slots, and queries descend from node 0,
// skipping subtrees whose bounds rule them out. The alive flags and the per-node free counts are
// shared state that must change together, because a count of zero makes free-point searches skip
// the subtree. Only a pointer to the points is kept, so the array must stay in place and unchanged
// while the tree is queried.
constexpr int kLeafSize = 8;  // below this many points a node is scanned, not split

// |a - b| as pointCost rounds it.
inline double gap(double a, double b) { return std::abs(a - b); }

// The least and the largest |q - c| over c in [low, high]: the difference is rounded
// monotonically, so the extremes lie at the interval's ends (or at q itself).
inline double leastGap(double q, double low, double high) {
  // For the interval [2, 5], q = 1 gives 1, q = 7 gives 2, and q = 3 lies inside and gives 0.
  if (q < low) return gap(q, low);
  if (q > high) return gap(q, high);
  return 0.0;
}
inline double largestGap(double q, double low, double high) {
  const double toLow = gap(q, low);
  const double toHigh = gap(q, high);
  // For q = 3 and the interval [2, 7] the gaps are 1 and 4, so the result is 4.
  return toLow > toHigh ? toLow : toHigh;
}

inline double larger(double a, double b) { return a > b ? a : b; }

}  // namespace

// slotOfId is indexed by id, so it needs room for the largest id given; entries of ids outside the
// list are left as they were. Ids must not be negative, since -1 stands for "no point" in the
// answers.
void PointTree::build(const DiagramPoint* points, const int* ids, int count, int* slotOfId) {
  points_ = points;
  order_.assign(ids, ids + count);
  // A fresh tree starts with every point free, so reviveAll() is needed only after points have
  // been killed.
  alive_.assign(order_.size(), 1);
  nodes_.clear();
  if (count > 0) buildNode(0, count);
  // This must follow buildNode(), which still moves ids between slots.
  for (int slot = 0; slot < count; ++slot) slotOfId[order_[slot]] = slot;
}

// Appends the node for slots [begin, end) and then its whole left and right subtrees, so the left
// child always lands at index + 1 and only the right child's index has to be stored.
int PointTree::buildNode(int begin, int end) {
  const int index = static_cast<int>(nodes_.size());
  Node node{};
  node.begin = begin;
  node.end = end;
  node.right = -1;
  node.free = end - begin;
  node.xmin = node.ymin = std::numeric_limits<double>::infinity();
  node.xmax = node.ymax = -std::numeric_limits<double>::infinity();
  node.minId = std::numeric_limits<int>::max();
  node.maxId = -1;
  for (int slot = begin; slot < end; ++slot) {
    const int id = order_[slot];
    const DiagramPoint& q = points_[id];
    node.xmin = std::min(node.xmin, q.first);
    node.xmax = std::max(node.xmax, q.first);
    node.ymin = std::min(node.ymin, q.second);
    node.ymax = std::max(node.ymax, q.second);
    node.minId = std::min(node.minId, id);
    node.maxId = std::max(node.maxId, id);
  }
  // The node goes in before its children to keep that layout. The recursion may reallocate nodes_,
  // which is why the right child is later written through the index and not through a reference.
  nodes_.push_back(node);
  if (end - begin <= kLeafSize) return index;

  // Split the wider side at its median; ids break ties so that the tree is the same on every
  // platform (std::nth_element may order equal keys differently).
  const bool byX = node.xmax - node.xmin >= node.ymax - node.ymin;
  // The split is by position, so both halves are non-empty even if all points coincide: 9 slots
  // from 0 give mid = 4, with 4 slots on the left and 5 on the right.
  const int mid = begin + (end - begin) / 2;
  const DiagramPoint* points = points_;
  std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                   [points, byX](int a, int b) {
                     const double ka = byX ? points[a].first : points[a].second;
                     const double kb = byX ? points[b].first : points[b].second;
                     return ka < kb || (ka == kb && a < b);
                   });
  buildNode(begin, mid);
  const int right = buildNode(mid, end);
  nodes_[index].right = right;
  return index;
}

PointTree::CostBounds PointTree::bounds(const Node& node, const DiagramPoint& p) const {
  // The larger coordinate gap decides at both extremes. For the box [0, 4] x [0, 1] and p = (6,
  // 3), low is max(2, 2) = 2 and high is max(6, 3) = 6.
  return {larger(leastGap(p.first, node.xmin, node.xmax), leastGap(p.second, node.ymin, node.ymax)),
          larger(largestGap(p.first, node.xmin, node.xmax),
                 largestGap(p.second, node.ymin, node.ymax))};
}

double PointTree::cost(const DiagramPoint& p, int slot) const {
  return pointCost(p, points_[order_[slot]]);
}

// ---------------------------------------------------------------------------------------------
// Questions about all points
// ---------------------------------------------------------------------------------------------

std::pair<double, int> PointTree::nearest(const DiagramPoint& p) const {
  double best = std::numeric_limits<double>::infinity();
  int bestSlot = -1;
  if (!nodes_.empty()) nearestIn(0, p, false, best, bestSlot);
  return {best, bestSlot < 0 ? -1 : order_[bestSlot]};
}

void PointTree::nearestIn(int index, const DiagramPoint& p, bool freeOnly, double& best,
                          int& bestSlot) const {
  // best and bestSlot carry the best answer so far through the recursion, so each visited subtree
  // tightens the test for the next.
  const Node& node = nodes_[index];
  if (freeOnly && node.free == 0) return;
  const double low = bounds(node, p).low;
  // A subtree can still matter when it may hold a lower cost, or an equal one at a smaller id.
  const int bestId = bestSlot < 0 ? -1 : order_[bestSlot];
  // With best = 3 at id 5, a subtree whose low is 3 is skipped if its minId is 7 but searched if
  // it is 2.
  if (low > best || (low == best && bestId >= 0 && node.minId > bestId)) return;
  if (node.right < 0) {
    for (int slot = node.begin; slot < node.end; ++slot) {
      if (freeOnly && !alive_[slot]) continue;
      const double c = cost(p, slot);
      // The bestSlot < 0 case accepts a first point of infinite cost, and keeps order_ from being
      // read at -1.
      if (c < best || (c == best && (bestSlot < 0 || order_[slot] < order_[bestSlot]))) {
        best = c;
        bestSlot = slot;
      }
    }
    return;
  }
  const int left = index + 1;
  // Visiting the nearer child first lowers best early and cuts more of the other one; the order
  // changes the work, not the answer.
  const bool leftFirst = bounds(nodes_[left], p).low <= bounds(nodes_[node.right], p).low;
  nearestIn(leftFirst ? left : node.right, p, freeOnly, best, bestSlot);
  nearestIn(leftFirst ? node.right : left, p, freeOnly, best, bestSlot);
}

std::pair<double, int> PointTree::nearestFree(const DiagramPoint& p) const {
  double best = std::numeric_limits<double>::infinity();
  int bestSlot = -1;
  if (!nodes_.empty()) nearestIn(0, p, true, best, bestSlot);
  return {best, bestSlot < 0 ? -1 : order_[bestSlot]};
}

void PointTree::collectWithin(const DiagramPoint& p, double bound, int afterId,
                              std::vector<int>& out) const {
  if (!nodes_.empty()) collectIn(0, p, bound, afterId, out);
}

void PointTree::collectIn(int index, const DiagramPoint& p, double bound, int afterId,
                          std::vector<int>& out) const {
  const Node& node = nodes_[index];
  // Ids are appended in slot order, not ascending. The bound is inclusive, so a subtree whose low
  // equals it is still searched.
  if (node.maxId <= afterId || bounds(node, p).low > bound) return;
  if (node.right < 0) {
    for (int slot = node.begin; slot < node.end; ++slot)
      if (order_[slot] > afterId && cost(p, slot) <= bound) out.push_back(order_[slot]);
    return;
  }
  collectIn(index + 1, p, bound, afterId, out);
  collectIn(node.right, p, bound, afterId, out);
}

long long PointTree::countInRange(const DiagramPoint& p, double low, double high) const {
  return nodes_.empty() ? 0 : countIn(0, p, low, high);
}

long long PointTree::countIn(int index, const DiagramPoint& p, double low, double high) const {
  const Node& node = nodes_[index];
  const CostBounds b = bounds(node, p);
  if (b.high < low || b.low >= high) return 0;
  // A subtree wholly inside the range is counted without visiting its points. For [2, 5), bounds
  // of 2 and 4 count at once, while a high of 5 forces a descent because the upper end is
  // excluded.
  if (b.low >= low && b.high < high) return node.end - node.begin;
  if (node.right < 0) {
    long long count = 0;
    for (int slot = node.begin; slot < node.end; ++slot) {
      const double c = cost(p, slot);
      if (c >= low && c < high) ++count;
    }
    return count;
  }
  return countIn(index + 1, p, low, high) + countIn(node.right, p, low, high);
}

void PointTree::costsInRange(const DiagramPoint& p, double low, double high,
                             std::vector<double>& out) const {
  if (!nodes_.empty()) costsIn(0, p, low, high, out);
}

void PointTree::costsIn(int index, const DiagramPoint& p, double low, double high,
                        std::vector<double>& out) const {
  const Node& node = nodes_[index];
  const CostBounds b = bounds(node, p);
  // There is no shortcut for a subtree wholly inside the range, since each cost must be computed
  // anyway; equal costs are appended once per point.
  if (b.high < low || b.low >= high) return;
  if (node.right < 0) {
    for (int slot = node.begin; slot < node.end; ++slot) {
      const double c = cost(p, slot);
      if (c >= low && c < high) out.push_back(c);
    }
    return;
  }
  costsIn(index + 1, p, low, high, out);
  costsIn(node.right, p, low, high, out);
}

double PointTree::leastCostFrom(const DiagramPoint& p, double low, double below) const {
  // Starting from below makes it a strict upper limit: a cost equal to it does not count as found.
  double best = below;
  if (!nodes_.empty()) leastIn(0, p, low, best);
  return best;
}

void PointTree::leastIn(int index, const DiagramPoint& p, double low, double& best) const {
  const Node& node = nodes_[index];
  const CostBounds b = bounds(node, p);
  // No cost in the subtree that reaches low can be under larger(b.low, low), so once best equals
  // low the rest of the tree is cut.
  if (b.high < low || larger(b.low, low) >= best) return;
  if (node.right < 0) {
    for (int slot = node.begin; slot < node.end; ++slot) {
      const double c = cost(p, slot);
      if (c >= low && c < best) best = c;
    }
    return;
  }
  leastIn(index + 1, p, low, best);
  leastIn(node.right, p, low, best);
}

// ---------------------------------------------------------------------------------------------
// Free points
// ---------------------------------------------------------------------------------------------

void PointTree::reviveAll() {
  std::fill(alive_.begin(), alive_.end(), 1);
  for (Node& node : nodes_) node.free = node.end - node.begin;
}

void PointTree::kill(int slot) {
  // A second kill of the same slot must not lower the free counts again.
  if (!alive_[slot]) return;
  alive_[slot] = 0;
  int index = 0;
  while (true) {
    Node& node = nodes_[index];
    --node.free;
    if (node.right < 0) return;
    // The right child's first slot is the split position, so comparing slots leads to the one leaf
    // holding this slot, and every node on the way loses one free point.
    index = slot < nodes_[node.right].begin ? index + 1 : node.right;
  }
}

int PointTree::takeAdmissible(const DiagramPoint& p, double M, double epsilon) {
  return nodes_.empty() ? -1 : takeIn(0, p, M, epsilon);
}

int PointTree::takeIn(int index, const DiagramPoint& p, double M, double epsilon) {
  const Node& node = nodes_[index];
  // Pruning by the low bound relies on admissibility being monotone: if the least cost is refused,
  // every larger one must be too.
  if (node.free == 0 || !admissible(bounds(node, p).low, M, epsilon)) return -1;
  if (node.right < 0) {
    for (int slot = node.begin; slot < node.end; ++slot) {
      if (alive_[slot] && admissible(cost(p, slot), M, epsilon)) {
        kill(slot);
        // The point returned is the first admissible one in slot order, not the nearest. kill()
        // changes counts but never moves nodes, so node is still valid here.
        return order_[slot];
      }
    }
    return -1;
  }
  const int id = takeIn(index + 1, p, M, epsilon);
  // An admissible low bound promises no admissible point, so the left subtree may come back
  // empty-handed and the right is then tried.
  return id >= 0 ? id : takeIn(node.right, p, M, epsilon);
}

void PointTree::takeAllAdmissible(const DiagramPoint& p, double M, double epsilon,
                                  std::vector<int>& out) {
  if (!nodes_.empty()) takeAllIn(0, p, M, epsilon, out);
}

void PointTree::takeAllIn(int index, const DiagramPoint& p, double M, double epsilon,
                          std::vector<int>& out) {
  Node& node = nodes_[index];
  if (node.free == 0) return;
  const CostBounds b = bounds(node, p);
  if (!admissible(b.low, M, epsilon)) return;
  // If even the largest possible cost is admissible, the points need no separate tests.
  if (admissible(b.high, M, epsilon)) {
    takeWholeNode(index, out);
    return;
  }
  if (node.right < 0) {
    for (int slot = node.begin; slot < node.end; ++slot) {
      if (alive_[slot] && admissible(cost(p, slot), M, epsilon)) {
        kill(slot);
        out.push_back(order_[slot]);
      }
    }
    return;
  }
  takeAllIn(index + 1, p, M, epsilon, out);
  takeAllIn(node.right, p, M, epsilon, out);
}

// Every free point of the subtree is admissible: take them all, and count the subtree's free
// points off its ancestors once.
void PointTree::takeWholeNode(int index, std::vector<int>& out) {
  const Node& whole = nodes_[index];
  const int taken = whole.free;
  for (int slot = whole.begin; slot < whole.end; ++slot) {
    if (!alive_[slot]) continue;
    alive_[slot] = 0;
    out.push_back(order_[slot]);
  }
  const int target = whole.begin;
  int at = 0;
  // Only strict ancestors are reduced here; the node itself is zeroed with its descendants below.
  while (at != index) {
    nodes_[at].free -= taken;
    const Node& node = nodes_[at];
    at = target < nodes_[node.right].begin ? at + 1 : node.right;
  }
  // A subtree is contiguous in nodes_, and the first node after it begins at whole.end or later.
  // For slots [4, 9), the loop stops at the first node whose begin is 9 or more.
  for (int sub = index; sub < static_cast<int>(nodes_.size()); ++sub) {
    if (nodes_[sub].begin >= whole.end) break;
    nodes_[sub].free = 0;
  }
}

}  // namespace varnholt
