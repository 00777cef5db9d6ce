#include "varnholt/system/worker_threads.h"

namespace varnholt {

namespace {

thread_local ThreadBudget* threadBudget = nullptr;

}  // namespace

ThreadBudget::ThreadBudget(int threads) : limit_(std::max(1, threads)) {}

ThreadBudget::~ThreadBudget() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ThreadBudget::tryStart(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (1 + busy_ >= limit_) return false;  // the starting thread holds the first place
  if (busy_ == static_cast<int>(threads_.size())) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (...) {
      return false;
    }
  }
  waiting_.push_back(std::move(job));
  ++busy_;
  peak_ = std::max(peak_, 1 + busy_);
  wake_.notify_one();
  return true;
}

int ThreadBudget::peak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

void ThreadBudget::serve() {
  ThreadBudgetScope scope(*this);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and every job handed over has been taken
    std::function<void()> job = std::move(waiting_.back());
    waiting_.pop_back();
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes before its place is free
    lock.lock();
    --busy_;
  }
}

ThreadBudget& currentThreadBudget() {
  if (threadBudget) return *threadBudget;
  // Never destroyed: its threads wait for work until the process ends.
  static ThreadBudget* const processBudget = new ThreadBudget(workerThreadCount());
  return *processBudget;
}

ThreadBudgetScope::ThreadBudgetScope(ThreadBudget& budget) : previous_(threadBudget) {
  threadBudget = &budget;
}

ThreadBudgetScope::~ThreadBudgetScope() { threadBudget = previous_; }

bool JobGroup::tryStart(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  const bool started = budget_.tryStart([this, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      // A job's failure is its own to record; the group only counts it finished.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) finished_.notify_all();
  });
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started) {
    --running_;
    return false;
  }
  ++started_;
  return true;
}

void JobGroup::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace varnholt
