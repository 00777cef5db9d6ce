// One budget of threads bounds the tasks of runTasks and the work nested inside them, and the
// places a task leaves go to the work that outlasts it.
#include "varnholt/search/comparisons_ahead.h"
#include "varnholt/system/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

using namespace varnholt;

namespace {

// Counts the tasks running at once, independently of the budget's own count.
struct Concurrency {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void enter() {
    const int running = ++now;
    for (int seen = most.load(); seen < running && !most.compare_exchange_weak(seen, running);) {
    }
  }
  void leave() { --now; }
};

void busyFor(int microseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  while (std::chrono::steady_clock::now() < end) {
  }
}

// The threads of this process, as the kernel lists them.
int osThreads() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The threads once those that were joined have left the kernel's list too, which follows the
// join by a moment; waits at most two seconds for them.
int settledThreads(int expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int now = osThreads();
  while (now > expected && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = osThreads();
  }
  return now;
}

TEST(ThreadBudget, NestedTasksNeverRunOnMoreThreadsThanTheBudget) {
  const int before = settledThreads(1);
  for (int limit : {1, 2, 3, 5}) {
    std::atomic<int> mostThreads{0};
    Concurrency inner;
    {
      ThreadBudget budget(limit);
      ThreadBudgetScope scope(budget);
      // Each outer task asks for many threads of its own, as the library's work inside does.
      runTasks(12, 8, [&](int, size_t) {
        runTasks(16, 8, [&](int, size_t) {
          inner.enter();
          const int now = osThreads();
          for (int seen = mostThreads.load();
               seen < now && !mostThreads.compare_exchange_weak(seen, now);) {
          }
          busyFor(200);
          inner.leave();
        });
      });
      EXPECT_LE(budget.peak(), limit) << limit;
    }
    EXPECT_LE(inner.most.load(), limit) << limit;
    EXPECT_LE(mostThreads.load() - before, limit - 1) << limit;
    EXPECT_EQ(settledThreads(before), before) << "the budget's threads end with it";
  }
}

TEST(ThreadBudget, WorkLeftAloneTakesThePlacesTheOthersLeave) {
  // The calling thread's outer task runs inner tasks that wait until three of them run at
  // once; the other thread's task ends once the calling thread has begun. Without the place
  // that thread gives back, the inner work stays on two threads. Which index each thread takes
  // is the scheduler's choice, so the work goes by thread: a helper holding the long task would
  // leave the calling thread waiting in its place, and one taking both would leave none.
  ThreadBudget budget(3);
  ThreadBudgetScope scope(budget);
  std::mutex mutex;
  std::condition_variable change;
  bool callerBegan = false;
  int running = 0;
  bool metThree = false;
  // A guard against a hang, not a measure: each wait is met at once when the threads run.
  const auto guard = std::chrono::seconds(5);
  runTasks(2, 2, [&](int worker, size_t) {
    std::unique_lock<std::mutex> outerLock(mutex);
    if (worker != 0) {
      change.wait_for(outerLock, guard, [&] { return callerBegan; });
      return;
    }
    callerBegan = true;
    change.notify_all();
    outerLock.unlock();
    runTasks(64, 3, [&](int, size_t) {
      std::unique_lock<std::mutex> lock(mutex);
      ++running;
      if (running == 3) metThree = true;
      change.notify_all();
      change.wait_for(lock, std::chrono::milliseconds(200), [&] { return metThree; });
      --running;
    });
  });
  EXPECT_TRUE(metThree);
  EXPECT_EQ(budget.peak(), 3);
}

TEST(ThreadBudget, ComparisonsAheadStartOnlyTheWorkersTheBudgetHasPlacesFor) {
  ThreadBudget budget(3);
  ThreadBudgetScope scope(budget);
  std::mutex mutex;
  std::condition_variable release;
  bool released = false;
  // One place held by a job elsewhere: one left for the workers.
  ASSERT_TRUE(budget.tryStart([&] {
    std::unique_lock<std::mutex> lock(mutex);
    release.wait(lock, [&] { return released; });
  }));
  {
    ComparisonsAhead ahead(8, [](const ComparisonKey&) { return 0.0; }, 16);
    EXPECT_TRUE(ahead.helps());
    EXPECT_FALSE(budget.tryStart([] {}));
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  release.notify_all();
  EXPECT_EQ(budget.peak(), 3);
}

TEST(ThreadBudget, ABudgetOfOneRunsEverythingOnTheCallingThread) {
  ThreadBudget budget(1);
  ThreadBudgetScope scope(budget);
  const auto caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  runTasks(32, 16, [&](int worker, size_t) {
    if (worker != 0 || std::this_thread::get_id() != caller) ++elsewhere;
  });
  EXPECT_EQ(elsewhere.load(), 0);
  ComparisonsAhead ahead(4, [](const ComparisonKey&) { return 0.0; }, 16);
  EXPECT_FALSE(ahead.helps());
}

}  // namespace
