// Independent tasks spread over worker threads.
//
// Each task writes only its own output slot and the caller combines the slots in task order
// afterwards, so a result never depends on the number of threads or on which thread ran what.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace varnholt {

// The most threads any front end asks for: beyond every machine the programs run on, and small
// enough that per-thread tables cannot add up to more than the work itself.
constexpr int kMaxWorkerThreads = 4096;

// The threads the computation may use: VARNHOLT_THREADS when it holds a positive number (1 runs
// everything on the calling thread; at most kMaxWorkerThreads), else one per hardware thread.
inline int workerThreadCount() {
  static const int count = [] {
    if (const char* setting = std::getenv("VARNHOLT_THREADS")) {
      const long wanted = std::strtol(setting, nullptr, 10);
      if (wanted > 0) return static_cast<int>(std::min<long>(wanted, kMaxWorkerThreads));
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
  }();
  return count;
}

// Runs task(worker, i) for i = 0 .. count - 1 on at most `threads` threads; `worker` numbers the
// thread (0 .. threads - 1, 0 being the calling one), for tasks that keep working state per
// thread. Tasks start in index order. The calling thread tells `progress(done)` how many tasks
// are finished after each task it ran, so an observer is only ever called from one thread.
// After a failure no further task starts; the failure of the lowest index is rethrown once
// every thread has stopped (every lower task had started, so it is the first in index order).
template <typename Task, typename Progress>
void runTasks(size_t count, int threads, Task task, Progress progress) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::atomic<bool> failed{false};
  std::mutex failureMutex;
  size_t failedIndex = count;
  std::exception_ptr failure;
  const auto work = [&](int worker) {
    for (size_t i; !failed && (i = next++) < count;) {
      try {
        task(worker, i);
        // A progress report that throws (an observer stopping the run) fails this task.
        const size_t finished = ++done;
        if (worker == 0 && !failed) progress(finished);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (i < failedIndex) {
          failedIndex = i;
          failure = std::current_exception();
        }
        failed = true;
      }
    }
  };
  const int used = static_cast<int>(std::min<size_t>(count, threads > 1 ? threads : 1));
  std::vector<std::thread> helpers;
  try {
    for (int t = 1; t < used; ++t) helpers.emplace_back(work, t);
  } catch (...) {
    // A thread that cannot be had leaves its share to the others.
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

template <typename Task>
void runTasks(size_t count, int threads, Task task) {
  runTasks(count, threads, task, [](size_t) {});
}

// How many workers runTasks uses for `count` tasks: what per-worker state must be made for.
inline int workersFor(size_t count, int threads) {
  return static_cast<int>(std::max<size_t>(1, std::min<size_t>(count, threads > 1 ? threads : 1)));
}

}  // namespace varnholt
