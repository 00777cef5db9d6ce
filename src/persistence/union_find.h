// A union-find over a table of parent indices that its caller owns, so that tables sized once
// serve every base point: an index whose entry is itself is a root.
#pragma once

#include <cstddef>
#include <numeric>
#include <vector>

namespace varnholt {

class UnionFind {
 public:
  explicit UnionFind(std::vector<int>& parent) : parent_(parent) {}

  // Makes the first `count` indices roots of their own, the table growing to them if it must.
  void makeSingletons(size_t count) const {
    if (parent_.size() < count) parent_.resize(count);
    std::iota(parent_.begin(), parent_.begin() + static_cast<std::ptrdiff_t>(count), 0);
  }
  // The root of x. Every entry on the way is pointed at it, which changes no root.
  int find(int x) const {
    int root = x;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[x] != root) {
      const int next = parent_[x];
      parent_[x] = root;
      x = next;
    }
    return root;
  }
  bool isRoot(int x) const { return parent_[x] == x; }
  // x's entry becomes `root`: x joins the set of root, or becomes its own root when equal.
  void link(int x, int root) const { parent_[x] = root; }
  // Puts b's set under a's root; returns whether they were apart.
  bool unite(int a, int b) const {
    const int ra = find(a);
    const int rb = find(b);
    if (ra == rb) return false;
    parent_[rb] = ra;
    return true;
  }

 private:
  std::vector<int>& parent_;
};

}  // namespace varnholt
