// The Varnholt distance: preparation of both graphs, the pruned Hausdorff search over their
// base points, and the report.
#include "graph.h"
#include "worker_threads.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace {

// Modes of computeBottleneckDistance used by the search.
constexpr int kModeFirstFirst = 0;
constexpr int kModeFirstSecond = 1;
constexpr int kModeSecondSecond = 3;

constexpr double kNotCompared = -1.0;  // a cache entry, F or R that holds no distance yet

using VertexPair = pair<int, int>;  // (G1 vertex, G2 vertex)

// Distances between base points of G1 and of G2, by base-point numbers; kNotCompared for a
// pair not compared yet. A vertex sampled twice shares its later number's entry. Only entries
// written take room (an open-addressing table), so a search that compares few of the m x k
// pairs holds few.
class PairCache {
 public:
  PairCache(const Graph& g1, const Graph& g2)
      : g1_(g1), g2_(g2), columns_(static_cast<uint64_t>(g2.basePoints.size())),
        slots_(kInitialSlots) {}
  double get(int a, int b) const {
    const Slot& slot = slots_[find(keyOf(a, b))];
    return slot.key == kEmpty ? kNotCompared : slot.value;
  }
  void set(int a, int b, double value) {
    const uint64_t key = keyOf(a, b);
    Slot* slot = &slots_[find(key)];
    if (slot->key == kEmpty) {
      if (2 * (used_ + 1) > slots_.size()) {
        grow();
        slot = &slots_[find(key)];
      }
      slot->key = key;
      ++used_;
    }
    slot->value = value;
  }

 private:
  struct Slot {
    uint64_t key = kEmpty;
    double value = kNotCompared;
  };
  static constexpr uint64_t kEmpty = 0;  // keys are cell numbers + 1
  static constexpr size_t kInitialSlots = 1024;

  uint64_t keyOf(int a, int b) const {
    return static_cast<uint64_t>(g1_.baseIndex[a]) * columns_ +
           static_cast<uint64_t>(g2_.baseIndex[b]) + 1;
  }
  // The slot holding `key`, or the empty slot where it would go.
  size_t find(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (slots_[i].key != kEmpty && slots_[i].key != key) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.key != kEmpty) slots_[find(slot.key)] = slot;
  }

  const Graph& g1_;
  const Graph& g2_;
  uint64_t columns_;
  vector<Slot> slots_;  // a power of two, at most half full
  size_t used_ = 0;
};

// One comparison as the search names it: two vertices and the mode.
struct ComparisonKey {
  int a;
  int b;
  int mode;
  bool operator==(const ComparisonKey& o) const { return a == o.a && b == o.b && mode == o.mode; }
};
struct ComparisonKeyHash {
  size_t operator()(const ComparisonKey& k) const {
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(k.a)) << 32) ^
                            static_cast<uint32_t>(k.b) ^ (static_cast<uint64_t>(k.mode) << 62);
    return static_cast<size_t>((packed * 0x9E3779B97F4A7C15ull) >> 16);
  }
};

// Base-point comparisons computed on worker threads before the search asks for them. A
// comparison is a pure function of two stored diagrams, so a value computed ahead is the value
// the search would compute; the search still asks for each one in its own order and counts it,
// and decides everything itself. Offers are only hints: an offer not yet started when the search
// moves on is dropped, and a comparison nobody computed ahead is computed by the search itself.
// The search never sleeps on a worker: it polls the one comparison it waits for.
class ComparisonsAhead {
 public:
  template <typename Compare>
  ComparisonsAhead(int workers, Compare compare) : compare_(compare) {
    try {
      for (int t = 0; t < workers; ++t) workers_.emplace_back([this] { work(); });
    } catch (...) {
      // Fewer helpers, or none: the search computes what they would have.
    }
  }
  ~ComparisonsAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  ComparisonsAhead(const ComparisonsAhead&) = delete;
  ComparisonsAhead& operator=(const ComparisonsAhead&) = delete;

  bool helps() const { return !workers_.empty(); }

  // Hints that the search may soon ask for the `keys`: `soon` ones go before the others.
  void offer(const vector<ComparisonKey>& keys, bool soon) {
    if (!helps() || keys.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const ComparisonKey& key : keys)
        if (entries_.emplace(std::piecewise_construct, std::forward_as_tuple(key),
                             std::forward_as_tuple())
                .second)
          (soon ? soon_ : later_).push_back(key);
    }
    wake_.notify_all();
  }

  // Drops the `soon` offers no worker has started.
  void dropSoonOffers() {
    if (!helps()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ComparisonKey& key : soon_) {
      const auto it = entries_.find(key);
      if (it != entries_.end() && it->second.state.load() == kOffered) entries_.erase(it);
    }
    soon_.clear();
  }

  // The comparison `key`: taken from a worker, waited for, or computed here.
  double value(const ComparisonKey& key) {
    if (!helps()) return compare_(key);
    Entry* entry = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = entries_.find(key);
      if (it != entries_.end()) {
        // An offer no worker has started is claimed here: a worker that meets it later finds
        // no entry and passes it over.
        if (it->second.state.load() == kOffered)
          entries_.erase(it);
        else
          entry = &it->second;  // running or done; only this thread erases it
      }
    }
    if (!entry) return compare_(key);
    int state;
    while ((state = entry->state.load(std::memory_order_acquire)) == kRunning)
      std::this_thread::yield();
    const double d = entry->value;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.erase(key);
    }
    // A worker whose comparison failed leaves it here, where a failure is reported.
    return state == kDone ? d : compare_(key);
  }

 private:
  static constexpr int kOffered = 0;
  static constexpr int kRunning = 1;
  static constexpr int kDone = 2;
  static constexpr int kFailed = 3;
  struct Entry {
    std::atomic<int> state{kOffered};
    double value = 0.0;
  };

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || !soon_.empty() || !later_.empty(); });
      if (stopping_) return;
      std::deque<ComparisonKey>& queue = soon_.empty() ? later_ : soon_;
      const ComparisonKey key = queue.front();
      queue.pop_front();
      const auto it = entries_.find(key);
      if (it == entries_.end() || it->second.state.load() != kOffered) continue;
      it->second.state.store(kRunning);
      Entry& entry = it->second;  // erased only after it is done or failed
      lock.unlock();
      int outcome = kDone;
      try {
        entry.value = compare_(key);
      } catch (...) {
        outcome = kFailed;
      }
      entry.state.store(outcome, std::memory_order_release);
      lock.lock();
    }
  }

  std::function<double(const ComparisonKey&)> compare_;
  std::mutex mutex_;
  std::condition_variable wake_;  // workers: an offer or the end
  std::unordered_map<ComparisonKey, Entry, ComparisonKeyHash> entries_;
  std::deque<ComparisonKey> soon_;
  std::deque<ComparisonKey> later_;
  bool stopping_ = false;
  vector<std::thread> workers_;
};

// How many comparisons ahead of the search the workers are kept busy with, per worker.
constexpr int kOffersPerWorker = 2;

// The state of one search: both passes read and extend one cache.
struct HausdorffSearch {
  Graph& g1;
  Graph& g2;
  PairCache cache;
  ComparisonsAhead ahead;
  const size_t window;
  vector<ComparisonKey> offers;  // offerAhead's batch
  long long comparisons = 0;

  HausdorffSearch(Graph& first, Graph& second, int helpers)
      : g1(first), g2(second), cache(first, second),
        ahead(helpers,
              [this](const ComparisonKey& k) {
                return g1.computeBottleneckDistance(k.a, k.b, k.mode, g2);
              }),
        window(static_cast<size_t>(helpers) * kOffersPerWorker + 1) {}

  double compareBasePoints(int a, int b, int mode) {
    ++comparisons;
    return ahead.value({a, b, mode});
  }

  // A value of the pass ends its row or column when it cannot raise the pass's value.
  bool cannotRaise(double value, double passValue) const {
    return passValue > value || g1.epsilon > std::fabs(value - passValue);
  }

  // The triangle inequality through the previous base point, whose distance c is known and
  // which lies at q from the current one, leaves room below cur.
  static bool mayBeBelow(double cur, double q, double c) { return cur > q - c && cur > c - q; }

  // A previous base point whose distance is within epsilon of 0 stands for the current one,
  // which then lies at q: no comparison is spent.
  double boundedComparison(int a, int b, double q, double c) {
    return g1.epsilon > c ? q : compareBasePoints(a, b, kModeFirstSecond);
  }

  // Whether the pass, at its present cur, would compare a with b given the previous base
  // point's entry c: an entry not compared, or one the triangle inequality does not rule out
  // and that no near-zero entry stands in for. cur only falls, so a pair ruled out now stays
  // ruled out.
  bool wouldCompare(double cur, double q, double c) const {
    return c < 0 || (mayBeBelow(cur, q, c) && !(g1.epsilon > c));
  }

  // Offers the comparisons of one row or column that the pass would make from position `from`
  // on, until `window` are offered or the row ends.
  template <typename Candidate>
  void offerAhead(size_t& from, size_t end, double cur, double q, Candidate candidate) {
    if (!ahead.helps()) return;
    offers.clear();
    for (; from < end && offers.size() < window; ++from) {
      ComparisonKey key{};
      double c = kNotCompared;
      if (!candidate(from, key, c) || !wouldCompare(cur, q, c)) continue;
      offers.push_back(key);
    }
    ahead.offer(offers, true);
  }

  void offerStepComparisons();
  void forwardPass(double& F, VertexPair& forwardPair);
  void backwardPass(double& R, VertexPair& backwardPair);
};

// Every row of the forward pass after the first compares its base point with the previous one,
// and every column of the backward pass does: all of them are needed.
void HausdorffSearch::offerStepComparisons() {
  const vector<int>& B1 = g1.basePoints;
  const vector<int>& B2 = g2.basePoints;
  offers.clear();
  for (size_t i = 1; i < B1.size(); ++i) offers.push_back({B1[i], B1[i - 1], kModeFirstFirst});
  for (size_t j = 1; j < B2.size(); ++j) offers.push_back({B2[j], B2[j - 1], kModeSecondSecond});
  ahead.offer(offers, false);
}

void HausdorffSearch::forwardPass(double& F, VertexPair& forwardPair) {
  const vector<int>& B1 = g1.basePoints;
  const vector<int>& B2 = g2.basePoints;

  // Row 0 is computed in full and sets F without a test.
  offers.clear();
  for (int b : B2) offers.push_back({B1[0], b, kModeFirstSecond});
  ahead.offer(offers, true);
  offerStepComparisons();
  double cur = g1.infinity;
  VertexPair candidate(B1[0], B2[0]);
  for (int b : B2) {
    const double d = compareBasePoints(B1[0], b, kModeFirstSecond);
    cache.set(B1[0], b, d);
    if (cur > d) {
      cur = d;
      candidate = {B1[0], b};
    }
  }
  F = cur;
  forwardPair = candidate;
  if (g1.observer) g1.observer->advanced(1);

  for (size_t i = 1; i < B1.size(); ++i) {
    const int a = B1[i];
    const int p = B1[i - 1];
    cur = g1.infinity;
    candidate = {a, B2[0]};
    const double q = compareBasePoints(a, p, kModeFirstFirst);
    const auto rowEntry = [&](size_t j, ComparisonKey& key, double& c) {
      key = {a, B2[j], kModeFirstSecond};
      c = cache.get(p, B2[j]);
      return true;
    };
    size_t offeredUpTo = 0;
    offerAhead(offeredUpTo, B2.size(), cur, q, rowEntry);
    bool endedEarly = false;
    for (size_t j = 0; j < B2.size(); ++j) {
      const int b = B2[j];
      if (offeredUpTo <= j + window / 2) offerAhead(offeredUpTo, B2.size(), cur, q, rowEntry);
      const double c = cache.get(p, b);
      double d;
      if (c < 0) {
        d = compareBasePoints(a, b, kModeFirstSecond);
      } else if (mayBeBelow(cur, q, c)) {
        d = boundedComparison(a, b, q, c);
      } else {
        continue;
      }
      cache.set(a, b, d);  // stored before the test that may end the row
      if (cannotRaise(d, F)) {
        endedEarly = true;
        break;
      }
      if (cur > d) {
        cur = d;
        candidate = {a, b};
      }
    }
    ahead.dropSoonOffers();
    if (!endedEarly && cur > F) {
      F = cur;
      forwardPair = candidate;
    }
    if (g1.observer) g1.observer->advanced(static_cast<long long>(i) + 1);
  }
}

void HausdorffSearch::backwardPass(double& R, VertexPair& backwardPair) {
  const vector<int>& B1 = g1.basePoints;
  const vector<int>& B2 = g2.basePoints;
  const long long rowsDone = static_cast<long long>(B1.size());

  for (size_t j = 0; j < B2.size(); ++j) {
    const int b = B2[j];
    int p = b;
    double q = 0.0;
    if (j > 0) {
      p = B2[j - 1];
      q = compareBasePoints(b, p, kModeSecondSecond);
      // A base point whose diagram lies within epsilon of the previous one's adds nothing.
      if (g1.epsilon > q) continue;
    }
    double cur = g1.infinity;
    VertexPair candidate(B1[0], b);
    const auto columnEntry = [&](size_t i, ComparisonKey& key, double& c) {
      key = {B1[i], b, kModeFirstSecond};
      c = cache.get(B1[i], p);
      return cache.get(B1[i], b) < 0;  // an entry the forward pass made is not compared again
    };
    size_t offeredUpTo = 0;
    offerAhead(offeredUpTo, B1.size(), cur, q, columnEntry);
    bool endedEarly = false;
    for (size_t i = 0; i < B1.size(); ++i) {
      const int a = B1[i];
      if (offeredUpTo <= i + window / 2) offerAhead(offeredUpTo, B1.size(), cur, q, columnEntry);
      const double c = cache.get(a, p);
      double e = cache.get(a, b);
      if (e < 0 && c < 0) {
        e = compareBasePoints(a, b, kModeFirstSecond);
        cache.set(a, b, e);
      } else if (e < 0) {
        if (!mayBeBelow(cur, q, c)) continue;
        e = boundedComparison(a, b, q, c);
        cache.set(a, b, e);
      }
      if (cannotRaise(e, R)) {
        endedEarly = true;
        break;
      }
      if (cur > e) {
        cur = e;
        candidate = {a, b};
      }
    }
    ahead.dropSoonOffers();
    if (!endedEarly && cur > R) {
      R = cur;
      backwardPair = candidate;
    }
    if (g1.observer) g1.observer->advanced(rowsDone + static_cast<long long>(j) + 1);
  }
}

std::ofstream openResultFile(const string& fileName) {
  std::ofstream out(fileName);
  if (!out)
    throw GraphError("cannot open the result file \"" + fileName + "\" for writing: " +
                     std::strerror(errno));
  return out;
}

void writeBasePoints(std::ostream& out, const char* label, const vector<int>& basePoints) {
  out << label << basePoints.size() << "):" << std::endl;
  for (int v : basePoints) out << v << " ";
  out << std::endl;
}

// Tells the observer, if any, where the run stands.
void startPhase(Graph& g, Phase phase, long long steps) {
  if (g.observer) g.observer->phaseStarted(phase, steps);
}
void finishPhase(Graph& g, Phase phase) {
  if (g.observer) g.observer->phaseFinished(phase);
}

void writeReport(std::ofstream& out, const string& fileName, const Graph& g1,
                        const Graph& g2, double distance, const VertexPair& realisingPair) {
  std::cout << "Varnholt Distance: " << distance << std::endl;

  out << "Varnholt Distance: " << distance << std::endl;
  out << "Varnholt pair: " << realisingPair.first << " --- " << realisingPair.second
      << std::endl;
  out << "V1: " << g1.vertexNum << std::endl;
  out << "E1: " << g1.edgeNum << std::endl;
  out << "F1: " << g1.faceNum << std::endl;
  out << "V2: " << g2.vertexNum << std::endl;
  out << "E2: " << g2.edgeNum << std::endl;
  out << "F2: " << g2.faceNum << std::endl;
  out << "Diameter of G1: " << g1.diameter << std::endl;
  out << "Diameter of G2: " << g2.diameter << std::endl;
  out << "Average edge length of G1: " << g1.avgEdgeLength << std::endl;
  out << "Average edge length of G2: " << g2.avgEdgeLength << std::endl;
  out << std::endl;
  writeBasePoints(out, "Graph1 Sample Base Points(", g1.basePoints);
  out << std::endl;
  writeBasePoints(out, "Graph2 Sample Base Points(", g2.basePoints);
  out.close();
  // The computation may have taken hours: a result that did not reach the disk is a failure.
  if (!out) throw GraphError("cannot write the result file \"" + fileName + "\"");
}

}  // namespace

double Graph::searchVarnholtDistance(Graph& G2, pair<int, int>& realisingPair,
                                     long long& comparisons) {
  // The calling thread runs the search; the others compute comparisons ahead of it.
  HausdorffSearch search(*this, G2, workerThreadCount() - 1);
  double F = kNotCompared, R = kNotCompared;
  VertexPair forwardPair, backwardPair;
  search.forwardPass(F, forwardPair);
  search.backwardPass(R, backwardPair);
  comparisons = search.comparisons;
  // Ties go to the backward pair.
  realisingPair = F > R ? forwardPair : backwardPair;
  return F > R ? F : R;
}

double Graph::computeVarnholtDistance(Graph& G2, string& resultFileName) {
  std::ofstream result = openResultFile(resultFileName);
  G2.observer = observer;

  startPhase(*this, Phase::Diameters, 2);
  computeDiameters(*this, G2);
  finishPhase(*this, Phase::Diameters);

  // One seeding here; each covering seeds again from the clock and draws its own numbers, and
  // G2's start is the next number after G1's covering.
  startPhase(*this, Phase::Sampling, 2);
  srand(time(NULL));
  sampleBasePoints(rand() % vertexNum);
  G2.sampleBasePoints(rand() % G2.vertexNum);
  finishPhase(*this, Phase::Sampling);

  const long long m = static_cast<long long>(basePoints.size());
  const long long k = static_cast<long long>(G2.basePoints.size());
  startPhase(*this, Phase::DistanceRows, m + k);
  computeShortestDistanceDj();
  G2.computeShortestDistanceDj();
  finishPhase(*this, Phase::DistanceRows);

  startPhase(*this, Phase::Diagrams, m + k);
  long long diagramsDone = 0;
  appendAllDiagrams(diagrams1, diagramVertices1, numH0s1, observer, diagramsDone);
  G2.appendAllDiagrams(diagrams2, diagramVertices2, numH0s2, observer, diagramsDone);
  finishPhase(*this, Phase::Diagrams);

  startPhase(*this, Phase::Search, m + k);
  VertexPair realisingPair;
  long long comparisons = 0;
  const double distance = searchVarnholtDistance(G2, realisingPair, comparisons);
  finishPhase(*this, Phase::Search);
  if (observer) observer->searchFinished(comparisons, m * k);

  writeReport(result, resultFileName, *this, G2, distance, realisingPair);
  return distance;
}
