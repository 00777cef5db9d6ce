// Base-point comparisons computed on worker threads before the Hausdorff search asks for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace varnholt {

class JobGroup;

// One comparison as the search names it: two base-point numbers and the shapes they belong to.
struct ComparisonKey {
  int a;
  int b;
  int mode;  // a ComparisonMode: which shape a and b each belong to
  bool operator==(const ComparisonKey& o) const { return a == o.a && b == o.b && mode == o.mode; }
};

// Offers by position in one sequence of offers, held in a ring of slots. Only the search thread
// offers, looks up and drops; workers claim positions. A slot's state word holds the position it
// serves next to what became of it, so a worker whose claimed position the ring has since reused
// fails its compare-and-swap and passes over: no lock, no allocation per comparison.
class OfferRing {
 public:
  // Room for `capacity` offers outstanding at once (rounded up to a power of two); older ones
  // are overwritten by newer ones.
  explicit OfferRing(size_t capacity);

  // The search thread's side.
  // Appends `key`; seen by workers after publish().
  void append(const ComparisonKey& key);
  void publish() { end_.store(written_, std::memory_order_release); }
  // Workers start none of the offers made so far, and the search looks for none of them.
  void dropUnstarted();
  // Where `key` is offered, at most kReach positions after the last one looked up.
  bool find(const ComparisonKey& key, uint64_t& position);
  // What became of the offer at `position`: one no worker started is taken (and no longer
  // offered); the value of one computed is set.
  enum class Outcome { kTaken, kRunning, kComputed, kFailed };
  Outcome take(uint64_t position, double& value);

  // A worker's side: claims the next offer no one has started, then reports its outcome.
  bool claim(ComparisonKey& key, uint64_t& position);
  void finish(uint64_t position, double value, bool computed);

 private:
  // The low bits of a state word; the position is above them.
  static constexpr uint64_t kOffered = 0;
  static constexpr uint64_t kRunning = 1;  // a worker computes it
  static constexpr uint64_t kDone = 2;
  static constexpr uint64_t kFailed = 3;
  static constexpr uint64_t kTaken = 4;  // the search took it, or is writing the slot
  static constexpr int kStateBits = 3;
  static constexpr uint64_t kStateMask = (uint64_t{1} << kStateBits) - 1;
  // How far past the last position looked up a lookup reads: the search asks for its offers in
  // their order, skipping at most a few.
  static constexpr uint64_t kReach = 4;
  static constexpr size_t kCacheLine = 64;

  static uint64_t word(uint64_t position, uint64_t state) {
    return position << kStateBits | state;
  }
  struct alignas(kCacheLine) Slot {
    std::atomic<uint64_t> state{word(0, kTaken)};  // never claimable until written
    ComparisonKey key{};   // written by the search thread while the state says kTaken
    double value = 0.0;    // written by the worker that holds the slot in kRunning
  };
  Slot& slotAt(uint64_t position) { return slots_[position & mask_]; }

  std::vector<Slot> slots_;
  uint64_t mask_;
  uint64_t written_ = 0;  // search thread: the next position to append
  uint64_t looked_ = 0;   // search thread: the first position a lookup reads
  alignas(kCacheLine) std::atomic<uint64_t> next_{0};  // the next position to claim
  alignas(kCacheLine) std::atomic<uint64_t> end_{0};   // one past the last published offer
};

// A comparison is a pure function of two stored diagrams, so a value computed ahead is the value
// the search would compute; the search still asks for each one in its own order and counts it,
// and decides everything itself. Offers are only hints: an offer not yet started when the search
// moves on is dropped, and a comparison nobody computed ahead is computed by the search itself.
// The search never sleeps on a worker: while a worker runs the comparison it asks for, it runs
// other offers itself, or yields its core when there are none. Workers
// look for the next offers a short while before they sleep, and only an offer that finds one
// asleep pays for waking it.
class ComparisonsAhead {
 public:
  using Compare = std::function<double(const ComparisonKey&)>;

  // `workers` threads (none if they cannot be had) and room for `capacity` offers outstanding
  // in each of the two queues.
  ComparisonsAhead(int workers, Compare compare, size_t capacity);
  ~ComparisonsAhead();
  ComparisonsAhead(const ComparisonsAhead&) = delete;
  ComparisonsAhead& operator=(const ComparisonsAhead&) = delete;

  bool helps() const { return helpers_ > 0; }

  // Hints that the search may soon ask for the `keys` in this order: workers take `soon` ones
  // before the others. Each queue must be asked in its order of offers.
  void offer(const std::vector<ComparisonKey>& keys, bool soon);
  // Drops the `soon` offers no worker has started.
  void dropSoonOffers();
  // The comparison `key`: taken from a worker, waited for, or computed here.
  double value(const ComparisonKey& key);

 private:
  void work();
  // Computes one offer no one has started, the soon ones first; false if there is none.
  bool runOneOffer();
  // True with its value when a worker computed `key` as offered in `ring`, waited for while it
  // runs (this thread meanwhile runs other offers, or yields); false when no worker started it
  // (it is then taken from them), when its worker failed, or when it is not offered there.
  bool computedAhead(OfferRing& ring, const ComparisonKey& key, double& value);
  // Waits, awake, until offers_ differs from `seen` or the end comes; false if that took long.
  bool awaitOffers(uint64_t seen) const;

  Compare compare_;
  OfferRing soon_;
  OfferRing later_;
  std::atomic<uint64_t> offers_{0};  // offer() calls so far: what a waiting worker watches
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stopping_{false};
  std::mutex sleepMutex_;
  std::condition_variable wake_;  // sleeping workers: an offer or the end
  std::unique_ptr<JobGroup> workers_;  // each runs work() until the end
  int helpers_ = 0;                    // workers started
};

}  // namespace varnholt
