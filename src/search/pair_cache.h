// The search's cache of base-point comparisons between two shapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnholt {

// Distances between base points of G1 and of G2, by base-point numbers; `kNotCompared` for a
// pair not compared yet. Only entries written take room (an open-addressing table), so a search
// that compares few of the m x k pairs holds few.
class PairCache {
 public:
  static constexpr double kNotCompared = -1.0;

  explicit PairCache(size_t secondCount)
      : columns_(static_cast<uint64_t>(secondCount)), slots_(kInitialSlots) {}

  double get(int first, int second) const {
    const Slot& slot = slots_[find(keyOf(first, second))];
    return slot.key == kEmpty ? kNotCompared : slot.value;
  }
  void set(int first, int second, double value) {
    const uint64_t key = keyOf(first, second);
    Slot* slot = &slots_[find(key)];
    if (slot->key == kEmpty) {
      if (2 * (used_ + 1) > slots_.size()) {
        grow();
        slot = &slots_[find(key)];
      }
      slot->key = key;
      ++used_;
    }
    slot->value = value;
  }

 private:
  struct Slot {
    uint64_t key = kEmpty;
    double value = kNotCompared;
  };
  static constexpr uint64_t kEmpty = 0;  // keys are cell numbers + 1
  static constexpr size_t kInitialSlots = 1024;

  uint64_t keyOf(int first, int second) const {
    return static_cast<uint64_t>(first) * columns_ + static_cast<uint64_t>(second) + 1;
  }
  // The slot holding `key`, or the empty slot where it would go.
  size_t find(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (slots_[i].key != kEmpty && slots_[i].key != key) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.key != kEmpty) slots_[find(slot.key)] = slot;
  }

  uint64_t columns_;
  std::vector<Slot> slots_;  // a power of two, at most half full
  size_t used_ = 0;
};

}  // namespace varnholt
