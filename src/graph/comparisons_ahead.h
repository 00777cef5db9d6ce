// Base-point comparisons computed on worker threads before the Hausdorff search asks for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// One comparison as the search names it: two base-point numbers and the shapes they belong to.
struct ComparisonKey {
  int a;
  int b;
  int mode;  // a ComparisonMode: which shape a and b each belong to
  bool operator==(const ComparisonKey& o) const { return a == o.a && b == o.b && mode == o.mode; }
};
struct ComparisonKeyHash {
  size_t operator()(const ComparisonKey& k) const {
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(k.a)) << 32) ^
                            static_cast<uint32_t>(k.b) ^ (static_cast<uint64_t>(k.mode) << 62);
    return static_cast<size_t>((packed * 0x9E3779B97F4A7C15ull) >> 16);
  }
};

// A comparison is a pure function of two stored diagrams, so a value computed ahead is the value
// the search would compute; the search still asks for each one in its own order and counts it,
// and decides everything itself. Offers are only hints: an offer not yet started when the search
// moves on is dropped, and a comparison nobody computed ahead is computed by the search itself.
// The search never sleeps on a worker: it polls the one comparison it waits for.
class ComparisonsAhead {
 public:
  using Compare = std::function<double(const ComparisonKey&)>;

  ComparisonsAhead(int workers, Compare compare);
  ~ComparisonsAhead();
  ComparisonsAhead(const ComparisonsAhead&) = delete;
  ComparisonsAhead& operator=(const ComparisonsAhead&) = delete;

  bool helps() const { return !workers_.empty(); }

  // Hints that the search may soon ask for the `keys`: `soon` ones go before the others.
  void offer(const std::vector<ComparisonKey>& keys, bool soon);
  // Drops the `soon` offers no worker has started.
  void dropSoonOffers();
  // The comparison `key`: taken from a worker, waited for, or computed here.
  double value(const ComparisonKey& key);

 private:
  static constexpr int kOffered = 0;
  static constexpr int kRunning = 1;
  static constexpr int kDone = 2;
  static constexpr int kFailed = 3;
  struct Entry {
    std::atomic<int> state{kOffered};
    double value = 0.0;
  };

  void work();

  Compare compare_;
  std::mutex mutex_;
  std::condition_variable wake_;  // workers: an offer or the end
  std::unordered_map<ComparisonKey, Entry, ComparisonKeyHash> entries_;
  std::deque<ComparisonKey> soon_;
  std::deque<ComparisonKey> later_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
