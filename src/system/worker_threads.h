// Independent tasks spread over worker threads.
//
// Each task writes only its own output slot and the caller combines the slots in task order
// afterwards, so a result never depends on the number of threads or on which thread ran what.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <functional>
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

// How many threads may compute at once: one budget shared by a front end's own tasks and by the
// library's work inside each task, so that neither multiplies the other. The thread that starts
// the work holds one place; every job started on the budget runs on a thread of the budget's
// own and holds a place while it runs. Its threads wait between jobs and end with the budget,
// so that no more threads than places ever exist, not even while one ends. Starting never
// waits: work that finds no place free runs on the threads it has, and takes places as others
// give them back.
class ThreadBudget {
 public:
  // `threads`: at most this many computing at once (at least 1).
  explicit ThreadBudget(int threads);
  // Ends the budget's threads; every job must have finished.
  ~ThreadBudget();
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  int limit() const { return limit_; }
  // Runs `job` on a thread of the budget's when a place is free; false (and `job` not run)
  // when none is, or when no thread can be had.
  bool tryStart(std::function<void()> job);
  // The most threads that held places at once so far, the starting thread included.
  int peak() const;

 private:
  void serve();

  const int limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::thread> threads_;
  std::vector<std::function<void()>> waiting_;  // jobs handed over, not yet taken
  int busy_ = 0;  // the budget's threads that hold a job
  int peak_ = 1;
  bool stopping_ = false;
};

// The budget the calling thread's work draws on: the one a ThreadBudgetScope gave it, else the
// process's own budget of workerThreadCount() threads.
ThreadBudget& currentThreadBudget();

// Makes `budget` the calling thread's for the scope's lifetime.
class ThreadBudgetScope {
 public:
  explicit ThreadBudgetScope(ThreadBudget& budget);
  ~ThreadBudgetScope();
  ThreadBudgetScope(const ThreadBudgetScope&) = delete;
  ThreadBudgetScope& operator=(const ThreadBudgetScope&) = delete;

 private:
  ThreadBudget* previous_;
};

// Jobs started on a budget and awaited together. A job's failure is its own to catch.
class JobGroup {
 public:
  explicit JobGroup(ThreadBudget& budget) : budget_(budget) {}
  ~JobGroup() { wait(); }
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;

  // Starts `job` when the budget has a place for it; false otherwise.
  bool tryStart(std::function<void()> job);
  // Waits until every job started has finished.
  void wait();
  int started() const { return started_; }

 private:
  ThreadBudget& budget_;
  std::mutex mutex_;
  std::condition_variable finished_;
  int running_ = 0;
  int started_ = 0;
};

// Runs task(worker, i) for i = 0 .. count - 1 on at most `threads` threads, as many as the
// calling thread's budget lets run; `worker` numbers the thread (0 .. threads - 1, 0 being the
// calling one), for tasks that keep working state per thread. Tasks start in index order.
// Between its tasks the calling thread takes places the budget has free again, so work that
// outlasts the tasks around it spreads over the threads they leave. The calling thread tells
// `progress(done)` how many tasks are finished after each task it ran, so an observer is only
// ever called from one thread.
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
  const int most = static_cast<int>(std::min<size_t>(count, threads > 1 ? threads : 1));
  std::function<void(int)> work;
  JobGroup helpers(currentThreadBudget());
  // Helpers while more tasks wait than the calling thread is about to take.
  const auto recruit = [&] {
    while (helpers.started() + 1 < most && next + 1 < count && !failed) {
      const int worker = helpers.started() + 1;
      if (!helpers.tryStart([&work, worker] { work(worker); })) return;
    }
  };
  work = [&](int worker) {
    for (size_t i; !failed && (worker != 0 || (recruit(), true)) && (i = next++) < count;) {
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
  work(0);
  helpers.wait();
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
