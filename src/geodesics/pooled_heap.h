// The Fibonacci heap of the shortest-path runs whose order among equal distances is part of a
// result, its nodes taken from a pool per thread.
#pragma once

#include "varnholt/store/graph.h"
#include "varnholt/geodesics/node_heap.h"

#include <boost/heap/fibonacci_heap.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace varnholt {

// Heap nodes of one thread's runs: a free list over blocks that live as long as the pool, so a
// run that pushes and pops every vertex takes its nodes from those of the runs before it. Only
// memory comes from here; the heap's order of operations is its own.
class NodePool {
 public:
  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  void* take(size_t bytes) {
    if (!free_) addBlock(bytes);
    FreeNode* node = free_;
    free_ = node->next;
    return node;
  }
  void give(void* p) {
    FreeNode* node = static_cast<FreeNode*>(p);
    node->next = free_;
    free_ = node;
  }

 private:
  struct FreeNode {
    FreeNode* next;
  };
  static constexpr size_t kNodesPerBlock = 1024;
  void addBlock(size_t bytes) {
    const size_t stride = (std::max(bytes, sizeof(FreeNode)) + alignof(std::max_align_t) - 1) /
                          alignof(std::max_align_t) * alignof(std::max_align_t);
    blocks_.emplace_back(new std::max_align_t[stride * kNodesPerBlock / sizeof(std::max_align_t)]);
    char* const base = reinterpret_cast<char*>(blocks_.back().get());
    for (size_t i = kNodesPerBlock; i-- > 0;) give(base + i * stride);
  }
  std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
  FreeNode* free_ = nullptr;
};

// The pool of the run on this thread; set only while a run's heap exists, so that each node is
// given back to the pool it came from.
inline thread_local NodePool* currentNodePool = nullptr;

template <typename T>
struct PooledNodeAllocator {
  using value_type = T;
  PooledNodeAllocator() noexcept = default;
  template <typename U>
  PooledNodeAllocator(const PooledNodeAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(currentNodePool->take(sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n != 1) {
      ::operator delete(p);
      return;
    }
    currentNodePool->give(p);
  }
  template <typename U>
  bool operator==(const PooledNodeAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const PooledNodeAllocator<U>&) const noexcept { return false; }
};

// Makes `pool` the thread's pool for as long as it lives.
struct PoolInUse {
  explicit PoolInUse(NodePool& pool) : previous(currentNodePool) { currentNodePool = &pool; }
  ~PoolInUse() { currentNodePool = previous; }
  PoolInUse(const PoolInUse&) = delete;
  PoolInUse& operator=(const PoolInUse&) = delete;
  NodePool* const previous;
};

// The Fibonacci heap of the program's runs, its nodes from the thread's pool.
using PooledNodeHeap =
    boost::heap::fibonacci_heap<node, boost::heap::compare<mycomparison>,
                                boost::heap::allocator<PooledNodeAllocator<node>>>;

}  // namespace varnholt
