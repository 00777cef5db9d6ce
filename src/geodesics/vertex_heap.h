// A 4-ary min-heap of vertices keyed by tentative distance, with each vertex's place kept so
// that its key can be lowered in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace varnholt {

// The queue of the shortest-path runs whose order among equal distances is seen by no output:
// a finished row is the same whichever of two equal keys leaves first. Four children per entry
// halve the depth of a binary heap, and the children of one entry share a cache line.
class VertexHeap {
 public:
  struct Entry {
    double key;
    int vertex;
  };

  explicit VertexHeap(int vertexCount) : place_(vertexCount, kAbsent) {}

  bool empty() const { return entries_.empty(); }
  void clear() {
    for (const Entry& entry : entries_) place_[entry.vertex] = kAbsent;
    entries_.clear();
  }
  void push(int vertex, double key) {
    entries_.push_back({key, vertex});
    siftUp(entries_.size() - 1, {key, vertex});
  }
  // `vertex` is in the heap and `key` is not above its key.
  void decrease(int vertex, double key) {
    siftUp(static_cast<size_t>(place_[vertex]), {key, vertex});
  }
  Entry pop() {
    const Entry top = entries_.front();
    place_[top.vertex] = kAbsent;
    const Entry last = entries_.back();
    entries_.pop_back();
    if (!entries_.empty()) siftDown(last);
    return top;
  }

 private:
  static constexpr int kArity = 4;
  static constexpr int kAbsent = -1;

  void put(size_t i, const Entry& entry) {
    entries_[i] = entry;
    place_[entry.vertex] = static_cast<int>(i);
  }
  void siftUp(size_t i, const Entry& entry) {
    while (i > 0) {
      const size_t parent = (i - 1) / kArity;
      if (!(entries_[parent].key > entry.key)) break;
      put(i, entries_[parent]);
      i = parent;
    }
    put(i, entry);
  }
  // Places `entry` from the root down, the smallest child moving up at each level.
  void siftDown(const Entry& entry) {
    const size_t size = entries_.size();
    size_t i = 0;
    while (true) {
      const size_t first = i * kArity + 1;
      if (first >= size) break;
      const size_t end = std::min(first + kArity, size);
      size_t smallest = first;
      for (size_t c = first + 1; c < end; ++c)
        if (entries_[c].key < entries_[smallest].key) smallest = c;
      if (!(entry.key > entries_[smallest].key)) break;
      put(i, entries_[smallest]);
      i = smallest;
    }
    put(i, entry);
  }

  std::vector<Entry> entries_;
  std::vector<int> place_;  // per vertex: its index in entries_, or kAbsent
};

}  // namespace varnholt
