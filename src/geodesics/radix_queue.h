// A radix heap of vertices keyed by their tentative distances, for shortest-path runs whose
// order among equal distances no output sees.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace varnholt {

// Dijkstra pops distances that never fall, and a distance that is not negative orders as its
// bits do as an unsigned integer. So each queued vertex waits in the bucket of the highest bit
// in which its distance's bits differ from the last distance popped (bucket 0: equal to it),
// and a pop sorts only the lowest nonempty bucket into lower ones: every vertex moves down a few
// buckets in all instead of up and down a heap at every push and pop.
//
// The queue holds vertex numbers and reads their keys from the run's distances: a vertex whose
// distance was lowered is pushed again, and the entries it leaves behind are dropped once it is
// final. A row is the same bit for bit as on any other queue: each distance is the least of the
// same sums, whichever of two equal keys leaves first.
class RadixQueue {
 public:
  bool empty() const { return size_ == 0; }
  void clear() {
    for (std::vector<int>& bucket : buckets_) bucket.clear();
    last_ = 0;
    size_ = 0;
  }
  // `key` (the vertex's distance now) is not below the last key popped.
  void push(int vertex, double key) {
    buckets_[bucketOf(bitsOf(key))].push_back(vertex);
    ++size_;
  }
  // A vertex of least distance that is not final, or -1 when only final ones were left;
  // `distance` and `isFinal` are the run's tables by vertex.
  template <typename IsFinal>
  int pop(const double* distance, IsFinal isFinal) {
    while (true) {
      if (buckets_[0].empty()) {
        if (size_ == 0) return -1;
        refill(distance, isFinal);
        continue;
      }
      const int vertex = buckets_[0].back();
      buckets_[0].pop_back();
      --size_;
      if (!isFinal(vertex)) return vertex;  // else an entry left by a lowered distance
    }
  }

 private:
  static constexpr int kBuckets = 65;  // equal, or differing first in bit 0 .. 63

  static uint64_t bitsOf(double key) {
    uint64_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    return bits;
  }
  int bucketOf(uint64_t bits) const {
    return bits == last_ ? 0 : 64 - __builtin_clzll(bits ^ last_);
  }

  // The lowest nonempty bucket's least key becomes the last key and its vertices move to the
  // buckets they fall in now, all lower; final vertices' entries are dropped.
  template <typename IsFinal>
  void refill(const double* distance, IsFinal isFinal) {
    int b = 1;
    while (buckets_[b].empty()) ++b;
    std::vector<int>& source = buckets_[b];
    uint64_t least = UINT64_MAX;
    for (const int vertex : source)
      if (!isFinal(vertex) && bitsOf(distance[vertex]) < least) least = bitsOf(distance[vertex]);
    if (least != UINT64_MAX) last_ = least;
    for (const int vertex : source) {
      if (isFinal(vertex))
        --size_;
      else
        buckets_[bucketOf(bitsOf(distance[vertex]))].push_back(vertex);
    }
    source.clear();
  }

  std::vector<int> buckets_[kBuckets];
  uint64_t last_ = 0;
  size_t size_ = 0;
};

}  // namespace varnholt
