// Worker threads that compute the search's comparisons before it asks for them.
#include "comparisons_ahead.h"

#include <tuple>
#include <utility>

ComparisonsAhead::ComparisonsAhead(int workers, Compare compare) : compare_(std::move(compare)) {
  try {
    for (int t = 0; t < workers; ++t) workers_.emplace_back([this] { work(); });
  } catch (...) {
    // Fewer helpers, or none: the search computes what they would have.
  }
}

ComparisonsAhead::~ComparisonsAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ComparisonsAhead::offer(const std::vector<ComparisonKey>& keys, bool soon) {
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

void ComparisonsAhead::dropSoonOffers() {
  if (!helps()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const ComparisonKey& key : soon_) {
    const auto it = entries_.find(key);
    if (it != entries_.end() && it->second.state.load() == kOffered) entries_.erase(it);
  }
  soon_.clear();
}

double ComparisonsAhead::value(const ComparisonKey& key) {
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

void ComparisonsAhead::work() {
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
