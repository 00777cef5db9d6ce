// The least threshold at which the augmented diagrams have a perfect matching, found by
// bisection over the distinct costs, each test a Hopcroft-Karp matching over the pairs the
// threshold admits.
//
// Left vertices: the P points of the first diagram, then the diagonal points of the Q points of
// the second; right vertices: the Q points of the second, then the diagonal points of the P
// points of the first. A point goes to a point of the other diagram or to its own diagonal
// point; two diagonal points pair at cost 0.
#include "varnholt/report/diagram_matching.h"

#include "varnholt/bottleneck/bottleneck_costs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace varnholt::report {

namespace {

constexpr int kFree = -1;
constexpr int kUnreached = std::numeric_limits<int>::max();

class AugmentedDiagrams {
 public:
  AugmentedDiagrams(const Diagram& first, const Diagram& second)
      : A(first), B(second), P(static_cast<int>(first.size())),
        Q(static_cast<int>(second.size())), n(P + Q) {}

  // The cost of left vertex u with right vertex v, infinite where they may not pair.
  double cost(int u, int v) const {
    if (u < P) {
      if (v < Q) return pointCost(A[u], B[v]);
      return v - Q == u ? spread(A[u]) : kNever;
    }
    if (v < Q) return v == u - P ? spread(B[v]) : kNever;
    return 0.0;
  }

  std::vector<double> distinctCosts() const {
    std::vector<double> costs{0.0};
    for (int i = 0; i < P; ++i) {
      costs.push_back(spread(A[i]));
      for (int j = 0; j < Q; ++j) costs.push_back(pointCost(A[i], B[j]));
    }
    for (int j = 0; j < Q; ++j) costs.push_back(spread(B[j]));
    std::sort(costs.begin(), costs.end());
    costs.erase(std::unique(costs.begin(), costs.end()), costs.end());
    return costs;
  }

  static constexpr double kNever = std::numeric_limits<double>::infinity();
  const Diagram& A;
  const Diagram& B;
  const int P, Q, n;
};

// Hopcroft and Karp's phases over the pairs of cost at most M.
class PerfectMatching {
 public:
  PerfectMatching(const AugmentedDiagrams& d, double M)
      : mateLeft(d.n, kFree), mateRight(d.n, kFree), d_(d), M_(M), layer_(d.n) {}

  bool found() {
    int size = 0;
    while (layered())
      for (int u = 0; u < d_.n; ++u)
        if (mateLeft[u] == kFree && augment(u)) ++size;
    return size == d_.n;
  }

  std::vector<int> mateLeft, mateRight;

 private:
  bool admissible(int u, int v) const { return d_.cost(u, v) <= M_; }

  bool layered() {
    std::queue<int> queue;
    for (int u = 0; u < d_.n; ++u) {
      layer_[u] = mateLeft[u] == kFree ? 0 : kUnreached;
      if (layer_[u] == 0) queue.push(u);
    }
    bool reachesFree = false;
    while (!queue.empty()) {
      const int u = queue.front();
      queue.pop();
      for (int v = 0; v < d_.n; ++v) {
        if (!admissible(u, v)) continue;
        const int w = mateRight[v];
        if (w == kFree) {
          reachesFree = true;
        } else if (layer_[w] == kUnreached) {
          layer_[w] = layer_[u] + 1;
          queue.push(w);
        }
      }
    }
    return reachesFree;
  }

  bool augment(int u) {
    for (int v = 0; v < d_.n; ++v) {
      if (!admissible(u, v)) continue;
      const int w = mateRight[v];
      if (w == kFree || (layer_[w] == layer_[u] + 1 && augment(w))) {
        mateLeft[u] = v;
        mateRight[v] = u;
        return true;
      }
    }
    layer_[u] = kUnreached;  // no augmenting path through u in this phase
    return false;
  }

  const AugmentedDiagrams& d_;
  const double M_;
  std::vector<int> layer_;
};

DiagramMatching pairsOf(const AugmentedDiagrams& d, const std::vector<int>& mateLeft) {
  DiagramMatching matching;
  matching.matched = true;
  for (int u = 0; u < d.n; ++u) {
    const int v = mateLeft[u];
    const int first = u < d.P ? u : kDiagonal;
    const int second = v < d.Q ? v : kDiagonal;
    if (first == kDiagonal && second == kDiagonal) continue;
    matching.pairs.push_back({first, second, d.cost(u, v)});
  }
  std::stable_partition(matching.pairs.begin(), matching.pairs.end(),
                        [](const MatchedPair& p) { return p.first != kDiagonal; });
  for (size_t k = 0; k < matching.pairs.size(); ++k) {
    if (matching.critical < 0 || matching.pairs[k].cost > matching.cost) {
      matching.critical = static_cast<int>(k);
      matching.cost = matching.pairs[k].cost;
    }
  }
  return matching;
}

}  // namespace

DiagramMatching bottleneckMatching(const Diagram& first, const Diagram& second) {
  if (static_cast<long long>(first.size()) * static_cast<long long>(second.size()) >
      kMatchedPairsLimit)
    return {};
  const AugmentedDiagrams d(first, second);
  const std::vector<double> costs = d.distinctCosts();
  // Every point to its own diagonal point is a perfect matching at the largest spread, so the
  // largest cost always admits one.
  size_t low = 0, high = costs.size() - 1;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (PerfectMatching(d, costs[middle]).found())
      high = middle;
    else
      low = middle + 1;
  }
  PerfectMatching best(d, costs[low]);
  best.found();
  return pairsOf(d, best.mateLeft);
}

}  // namespace varnholt::report
