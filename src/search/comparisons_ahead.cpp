// Worker threads that compute the search's comparisons before it asks for them.
#include "varnholt/search/comparisons_ahead.h"

#include "varnholt/system/worker_threads.h"

#include <memory>
#include <utility>

namespace varnholt {

namespace {

// A worker that finds nothing to do looks again this many times before it sleeps, yielding its
// core in between: longer than the search takes between two rows, so that the workers stay
// awake through a search, while a worker that waits never keeps a thread of the search (or of
// anything else on a loaded machine) from running. Spinning on the processor's spin hint
// instead made 15 threads slower than one on a machine with more runnable threads than cores.
// Counted, not timed: a clock can be stopped (a test's frozen clock stops the monotonic one).
constexpr int kLooksBeforeSleep = 256;

size_t powerOfTwoAtLeast(size_t n) {
  size_t p = 1;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

OfferRing::OfferRing(size_t capacity)
    : slots_(powerOfTwoAtLeast(capacity)), mask_(slots_.size() - 1) {}

void OfferRing::append(const ComparisonKey& key) {
  const uint64_t position = written_++;
  Slot& slot = slotAt(position);
  // The slot's earlier offer may still run on a worker (a ring too small for the search's
  // offers), or a worker may be claiming it now.
  uint64_t old = slot.state.load(std::memory_order_acquire);
  while ((old & kStateMask) == kRunning ||
         !slot.state.compare_exchange_weak(old, word(position, kTaken),
                                           std::memory_order_acquire)) {
    if ((old & kStateMask) != kRunning) continue;
    std::this_thread::yield();
    old = slot.state.load(std::memory_order_acquire);
  }
  slot.key = key;
  slot.state.store(word(position, kOffered), std::memory_order_release);
}

void OfferRing::dropUnstarted() {
  // A worker's claim is a compare-and-swap on next_: one that read an older value fails.
  next_.store(written_, std::memory_order_release);
  looked_ = written_;
}

bool OfferRing::find(const ComparisonKey& key, uint64_t& position) {
  // Offers older than the ring's size are overwritten.
  if (written_ - looked_ > slots_.size()) looked_ = written_ - slots_.size();
  const uint64_t reach = looked_ + kReach < written_ ? looked_ + kReach : written_;
  for (position = looked_; position < reach; ++position)
    if (slotAt(position).key == key) {
      looked_ = position + 1;
      return true;
    }
  return false;
}

OfferRing::Outcome OfferRing::take(uint64_t position, double& value) {
  Slot& slot = slotAt(position);
  uint64_t state = word(position, kOffered);
  if (slot.state.compare_exchange_strong(state, word(position, kTaken),
                                         std::memory_order_acquire))
    return Outcome::kTaken;
  if (state == word(position, kRunning)) return Outcome::kRunning;
  if (state != word(position, kDone)) return Outcome::kFailed;  // failed, or overwritten
  value = slot.value;
  return Outcome::kComputed;
}

bool OfferRing::claim(ComparisonKey& key, uint64_t& position) {
  uint64_t next = next_.load(std::memory_order_acquire);
  while (next < end_.load(std::memory_order_acquire)) {
    if (!next_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) continue;
    Slot& slot = slotAt(next);
    uint64_t offered = word(next, kOffered);
    if (slot.state.compare_exchange_strong(offered, word(next, kRunning),
                                           std::memory_order_acquire)) {
      key = slot.key;
      position = next;
      return true;
    }
    next = next_.load(std::memory_order_acquire);
  }
  return false;
}

void OfferRing::finish(uint64_t position, double value, bool computed) {
  Slot& slot = slotAt(position);
  slot.value = value;
  slot.state.store(word(position, computed ? kDone : kFailed), std::memory_order_release);
}

ComparisonsAhead::ComparisonsAhead(int workers, Compare compare, size_t capacity)
    : compare_(std::move(compare)),
      soon_(workers > 0 ? capacity : 1),
      later_(workers > 0 ? capacity : 1),
      workers_(std::make_unique<JobGroup>(currentThreadBudget())) {
  // As many as the calling thread's budget has places for; the search computes what the
  // others would have.
  while (helpers_ < workers && workers_->tryStart([this] { work(); })) ++helpers_;
}

ComparisonsAhead::~ComparisonsAhead() {
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
  }
  wake_.notify_all();
  workers_->wait();
}

void ComparisonsAhead::offer(const std::vector<ComparisonKey>& keys, bool soon) {
  if (!helps() || keys.empty()) return;
  OfferRing& ring = soon ? soon_ : later_;
  for (const ComparisonKey& key : keys) ring.append(key);
  ring.publish();
  // A worker going to sleep counts itself before it looks at offers_ a last time, and this
  // thread counts the offer before it looks at the sleepers: one of the two sees the other.
  offers_.fetch_add(1);
  if (sleepers_.load() > 0) {
    {
      std::lock_guard<std::mutex> lock(sleepMutex_);
    }
    wake_.notify_all();
  }
}

void ComparisonsAhead::dropSoonOffers() {
  if (helps()) soon_.dropUnstarted();
}

double ComparisonsAhead::value(const ComparisonKey& key) {
  double computed;
  if (helps() && (computedAhead(soon_, key, computed) || computedAhead(later_, key, computed)))
    return computed;
  // A worker whose comparison failed leaves it here, where a failure is reported.
  return compare_(key);
}

bool ComparisonsAhead::computedAhead(OfferRing& ring, const ComparisonKey& key, double& value) {
  uint64_t position;
  if (!ring.find(key, position)) return false;
  while (true) {
    switch (ring.take(position, value)) {
      case OfferRing::Outcome::kComputed:
        return true;
      case OfferRing::Outcome::kTaken:
      case OfferRing::Outcome::kFailed:
        return false;
      case OfferRing::Outcome::kRunning:
        break;
    }
    // A worker runs it. What this thread runs meanwhile is asked for soon, as far as the
    // search can tell.
    if (!runOneOffer()) std::this_thread::yield();
  }
}

bool ComparisonsAhead::runOneOffer() {
  ComparisonKey key;
  uint64_t position;
  OfferRing* ring = &soon_;
  if (!soon_.claim(key, position)) {
    if (!later_.claim(key, position)) return false;
    ring = &later_;
  }
  try {
    ring->finish(position, compare_(key), true);
  } catch (...) {
    ring->finish(position, 0.0, false);
  }
  return true;
}

bool ComparisonsAhead::awaitOffers(uint64_t seen) const {
  for (int look = 0; look < kLooksBeforeSleep; ++look) {
    if (offers_.load(std::memory_order_acquire) != seen || stopping_.load()) return true;
    std::this_thread::yield();
  }
  return false;
}

void ComparisonsAhead::work() {
  // Offers left when the search ends are not needed.
  while (!stopping_.load()) {
    // Read before looking for work, so that an offer made after a fruitless look is seen.
    const uint64_t seen = offers_.load();
    if (runOneOffer() || awaitOffers(seen)) continue;
    std::unique_lock<std::mutex> lock(sleepMutex_);
    sleepers_.fetch_add(1);
    wake_.wait(lock, [&] { return stopping_.load() || offers_.load() != seen; });
    sleepers_.fetch_sub(1);
  }
}

}  // namespace varnholt
