// Work spread over threads: tasks are taken in order by whichever thread is free.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Runs task(0) to task(count - 1) on up to `threads` threads, starting them in index order.
// After a failure no further task starts; once all threads are done, the failure of the
// lowest index is rethrown. Every lower task had started, so that is the first failure in
// index order whichever thread met it first.
template <typename Task>
void runInParallel(size_t count, int threads, Task task) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failureMutex;
  size_t failedIndex = count;
  std::exception_ptr failure;
  const auto work = [&] {
    for (size_t k; !failed && (k = next++) < count;) {
      try {
        task(k);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (k < failedIndex) {
          failedIndex = k;
          failure = std::current_exception();
        }
        failed = true;
      }
    }
  };
  const size_t helpers = threads > 1 ? std::min(count, static_cast<size_t>(threads)) : 1;
  std::vector<std::thread> pool;
  for (size_t t = 1; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}
