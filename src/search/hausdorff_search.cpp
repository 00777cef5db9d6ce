// The Hausdorff search over the base points of two shapes.
//
// The forward pass finds, for each base point of G1 in order, its nearest base point of G2 and
// keeps the largest such distance; the backward pass does the same from G2 to G1. Both read and
// extend one cache of comparisons and end a row or column once it cannot raise the pass's value.
//
// No entry is skipped by the triangle inequality through the previous base point: the
// base-point diagram distance sends an unmatched point (x, y) to (x, x) at cost y - x, and
// composing two matchings through a third diagram can double such a cost, so d(a, b) may lie
// below |d(a, p) - d(p, b)|. What stays is near-zero: a previous base point whose diagram lies
// within epsilon of another stands for it, as the early end's epsilon already allows.
#include "varnholt/search/hausdorff_search.h"

#include "varnholt/search/comparisons_ahead.h"
#include "varnholt/system/memory_headroom.h"
#include "varnholt/search/pair_cache.h"
#include "varnholt/system/worker_threads.h"
#include "varnholt/bottleneck/bottleneck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace varnholt {

namespace {

constexpr double kNotCompared = PairCache::kNotCompared;  // F or R before its first value

// How many comparisons ahead of the search the workers are kept busy with, per worker.
constexpr int kOffersPerWorker = 2;

// Diagram points of a compared pair, both diagrams' means added, below which the search runs
// alone: such comparisons take a few microseconds, and handing them to workers does not pay.
// Measured on real scans at delta 0.05: bull/fandisk (13 points, 3 us a comparison) was no
// faster on 15 threads than on one, and 2.5 times slower on a loaded machine; wuson/bunny and
// bunny00/snowden_hi (46 points, 13 us) were 2 to 4 times faster.
constexpr double kPointsWorthWorkers = 24.0;

double meanPoints(const SearchSide& side) {
  double points = 0.0;
  for (const Diagram& d : side.diagrams) points += static_cast<double>(d.size());
  return side.diagrams.empty() ? 0.0 : points / static_cast<double>(side.diagrams.size());
}

// Base-point positions in each shape's sampling order: (G1 position, G2 position).
using PositionPair = std::pair<size_t, size_t>;

void checkSide(const SearchSide& side, const char* name) {
  if (side.basePoints.empty())
    throw ContractError(std::string("the search needs base points on ") + name);
  if (side.numH0s.size() != side.diagrams.size())
    throw ContractError(std::string("the diagrams of ") + name + " do not match their H0 counts");
  for (BasePointNumber r : side.numbers)
    if (r < 0 || static_cast<size_t>(r) >= side.diagrams.size() || side.numH0s[r] < 0 ||
        static_cast<size_t>(side.numH0s[r]) > side.diagrams[r].size())
      throw ContractError(std::string("a base point of ") + name + " has no diagram");
}

// The state of one search: both passes read and extend one cache.
struct HausdorffSearch {
  const SearchSide& s1;
  const SearchSide& s2;
  const double epsilon;
  const double infinity;
  ProgressObserver* const observer;
  PairCache cache;
  const size_t window;
  // Room for every offer a pass can make before it drops them: row 0 and the window of one
  // more row, and all the steps between base points.
  ComparisonsAhead ahead;
  std::vector<ComparisonKey> offers;  // offerAhead's batch
  long long comparisons = 0;

  HausdorffSearch(const SearchSide& first, const SearchSide& second, double eps, double inf,
                  ProgressObserver* progress, int helpers)
      : s1(first), s2(second), epsilon(eps), infinity(inf), observer(progress),
        cache(second.basePoints.size()),
        window(static_cast<size_t>(helpers) * kOffersPerWorker + 1),
        ahead(helpers, [this](const ComparisonKey& k) { return diagramDistance(k); },
              first.numbers.size() + second.numbers.size() + window) {}

  // The base-point diagram distance with G1's epsilon and infinity, each base point looked up
  // in the shape its mode names, the first one first, in working storage of the calling thread
  // (no allocation once it has compared diagrams this large, which on a shared heap would queue
  // the threads on its lock).
  double diagramDistance(const ComparisonKey& k) const {
    const SearchSide& sideA = k.mode == kBothOfGraph1 || k.mode == kGraph1WithGraph2 ? s1 : s2;
    const SearchSide& sideB = k.mode == kGraph1WithGraph2 || k.mode == kBothOfGraph2 ? s2 : s1;
    return storedDiagramDistance(sideA.diagrams[k.a], sideA.numH0s[k.a], sideB.diagrams[k.b],
                                 sideB.numH0s[k.b], epsilon, infinity);
  }

  BasePointNumber n1(size_t i) const { return s1.numbers[i]; }
  BasePointNumber n2(size_t j) const { return s2.numbers[j]; }
  ComparisonKey crossKey(size_t i, size_t j) const { return {n1(i), n2(j), kGraph1WithGraph2}; }

  double compareBasePoints(const ComparisonKey& key) {
    ++comparisons;
    return ahead.value(key);
  }

  void advanced(long long steps) const {
    if (observer) observer->advanced(steps);
  }

  // A value of the pass ends its row or column when it cannot raise the pass's value.
  bool cannotRaise(double value, double passValue) const {
    return passValue > value || epsilon > std::fabs(value - passValue);
  }

  // A compared previous base point whose entry c lies within epsilon of 0 stands for the
  // current one, which then lies at q: no comparison is spent.
  bool standsIn(double c) const { return c >= 0 && epsilon > c; }
  double comparisonOrStandIn(const ComparisonKey& key, double q, double c) {
    return standsIn(c) ? q : compareBasePoints(key);
  }

  // Offers the comparisons of one row or column that the pass would make from position `from`
  // on, until `window` are offered or the row ends.
  template <typename Candidate>
  void offerAhead(size_t& from, size_t end, Candidate candidate) {
    if (!ahead.helps()) return;
    offers.clear();
    for (; from < end && offers.size() < window; ++from) {
      ComparisonKey key{};
      double c = kNotCompared;
      if (!candidate(from, key, c) || standsIn(c)) continue;
      offers.push_back(key);
    }
    ahead.offer(offers, true);
  }

  // One row of the forward pass or one column of the backward pass, both scanned alike: the
  // comparisons ahead offered as the scan goes, valueAt(x) for each position x in order, the
  // scan ended by the first value that cannot raise the pass's value. A line that ran to its
  // end raises the pass's value to its least value if that is above it; returns whether it did,
  // with the first position of that value in `leastAt`.
  template <typename Candidate, typename Value>
  bool scanLine(size_t length, double& passValue, Candidate candidate, Value valueAt,
                size_t& leastAt) {
    size_t offeredUpTo = 0;
    offerAhead(offeredUpTo, length, candidate);
    double least = infinity;
    size_t at = 0;
    bool ranToEnd = true;
    for (size_t x = 0; x < length; ++x) {
      if (offeredUpTo <= x + window / 2) offerAhead(offeredUpTo, length, candidate);
      const double value = valueAt(x);
      if (cannotRaise(value, passValue)) {
        ranToEnd = false;
        break;
      }
      if (least > value) {
        least = value;
        at = x;
      }
    }
    ahead.dropSoonOffers();
    if (!ranToEnd || !(least > passValue)) return false;
    passValue = least;
    leastAt = at;
    return true;
  }

  void offerStepComparisons();
  void forwardPass(double& F, PositionPair& forwardPair);
  void backwardPass(double& R, PositionPair& backwardPair);
};

// Every row of the forward pass after the first compares its base point with the previous one,
// and every column of the backward pass does: all of them are needed.
void HausdorffSearch::offerStepComparisons() {
  offers.clear();
  for (size_t i = 1; i < s1.numbers.size(); ++i)
    offers.push_back({n1(i), n1(i - 1), kBothOfGraph1});
  for (size_t j = 1; j < s2.numbers.size(); ++j)
    offers.push_back({n2(j), n2(j - 1), kBothOfGraph2});
  ahead.offer(offers, false);
}

void HausdorffSearch::forwardPass(double& F, PositionPair& forwardPair) {
  const size_t m = s1.numbers.size();
  const size_t k = s2.numbers.size();

  // Row 0 is computed in full and sets F without a test.
  offers.clear();
  for (size_t j = 0; j < k; ++j) offers.push_back(crossKey(0, j));
  ahead.offer(offers, true);
  offerStepComparisons();
  double cur = infinity;
  PositionPair candidate(0, 0);
  for (size_t j = 0; j < k; ++j) {
    const double d = compareBasePoints(crossKey(0, j));
    cache.set(n1(0), n2(j), d);
    if (cur > d) {
      cur = d;
      candidate = {0, j};
    }
  }
  F = cur;
  forwardPair = candidate;
  advanced(1);

  for (size_t i = 1; i < m; ++i) {
    const BasePointNumber a = n1(i);
    const BasePointNumber p = n1(i - 1);
    const double q = compareBasePoints({a, p, kBothOfGraph1});
    const auto rowEntry = [&](size_t j, ComparisonKey& key, double& c) {
      key = crossKey(i, j);
      c = cache.get(p, n2(j));
      return true;
    };
    const auto rowValue = [&](size_t j) {
      const BasePointNumber b = n2(j);
      const double d = comparisonOrStandIn(crossKey(i, j), q, cache.get(p, b));
      cache.set(a, b, d);  // stored before the test that may end the row
      return d;
    };
    size_t leastAt = 0;
    if (scanLine(k, F, rowEntry, rowValue, leastAt)) forwardPair = {i, leastAt};
    advanced(static_cast<long long>(i) + 1);
  }
}

void HausdorffSearch::backwardPass(double& R, PositionPair& backwardPair) {
  const size_t m = s1.numbers.size();
  const size_t k = s2.numbers.size();
  const long long rowsDone = static_cast<long long>(m);

  for (size_t j = 0; j < k; ++j) {
    const BasePointNumber b = n2(j);
    BasePointNumber p = b;
    double q = 0.0;
    if (j > 0) {
      p = n2(j - 1);
      q = compareBasePoints({b, p, kBothOfGraph2});
      // A base point whose diagram lies within epsilon of the previous one's adds nothing.
      if (epsilon > q) continue;
    }
    const auto columnEntry = [&](size_t i, ComparisonKey& key, double& c) {
      key = crossKey(i, j);
      c = cache.get(n1(i), p);
      return cache.get(n1(i), b) < 0;  // an entry the forward pass made is not compared again
    };
    const auto columnValue = [&](size_t i) {
      const BasePointNumber a = n1(i);
      double e = cache.get(a, b);
      if (e < 0) {
        e = comparisonOrStandIn(crossKey(i, j), q, cache.get(a, p));
        cache.set(a, b, e);
      }
      return e;
    };
    size_t leastAt = 0;
    if (scanLine(m, R, columnEntry, columnValue, leastAt)) backwardPair = {leastAt, j};
    advanced(rowsDone + static_cast<long long>(j) + 1);
  }
}

}  // namespace

VarnholtSearchResult runHausdorffSearch(const SearchSide& first, const SearchSide& second,
                                        double epsilon, double infinity,
                                        ProgressObserver* observer) {
  // Under a memory limit, only as many threads as their stacks and heaps fit.
  return runHausdorffSearch(first, second, epsilon, infinity, observer,
                            memory::workersThatFit(SIZE_MAX, workerThreadCount(), 0));
}

VarnholtSearchResult runHausdorffSearch(const SearchSide& first, const SearchSide& second,
                                        double epsilon, double infinity,
                                        ProgressObserver* observer, int threads) {
  checkSide(first, "the first shape");
  checkSide(second, "the second shape");
  // The calling thread runs the search; the others compute comparisons ahead of it.
  const bool worthWorkers = meanPoints(first) + meanPoints(second) >= kPointsWorthWorkers;
  HausdorffSearch search(first, second, epsilon, infinity, observer,
                         worthWorkers ? threads - 1 : 0);
  double F = kNotCompared, R = kNotCompared;
  PositionPair forwardPair, backwardPair;
  search.forwardPass(F, forwardPair);
  search.backwardPass(R, backwardPair);
  // Ties go to the backward pair.
  const PositionPair& realising = F > R ? forwardPair : backwardPair;
  VarnholtSearchResult result;
  result.distance = F > R ? F : R;
  result.firstVertex = first.basePoints[realising.first];
  result.secondVertex = second.basePoints[realising.second];
  result.comparisons = search.comparisons;
  return result;
}

}  // namespace varnholt
