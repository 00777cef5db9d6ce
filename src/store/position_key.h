// A vertex position as a hashable key: equal keys are exactly equal coordinates, -0 and +0
// alike. Welding and the count of distinct positions both go by it.
#pragma once

#include "varnholt/store/graph.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnholt {

struct PositionKey {
  std::uint64_t x, y, z;

  static PositionKey of(const Point3D& p) { return {bitsOf(p.x), bitsOf(p.y), bitsOf(p.z)}; }
  bool operator==(const PositionKey& other) const {
    return x == other.x && y == other.y && z == other.z;
  }

 private:
  static std::uint64_t bitsOf(double value) {
    if (value == 0) value = 0;  // -0 is the position of +0
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
};

// Each word is mixed in whole (the low bits of a float's coordinates are all 0).
struct PositionKeyHash {
  std::size_t operator()(const PositionKey& key) const {
    return static_cast<std::size_t>(mix(key.x ^ mix(key.y ^ mix(key.z))));
  }

 private:
  static std::uint64_t mix(std::uint64_t v) {  // MurmurHash3's finaliser
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ULL;
    v ^= v >> 33;
    return v;
  }
};

}  // namespace varnholt
