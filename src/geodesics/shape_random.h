// The draws of one shape's covering, repeatable on every run, thread and shard, and the same in
// varnholt-matrix and the Python package.
#pragma once

#include "varnholt/store/graph.h"

#include <cstdint>
#include <random>

namespace varnholt {

// The seed of draw `draw` (0 the first) of a run seeded with `seed`: seed + draw, modulo 2^64.
inline uint64_t drawSeed(uint64_t seed, int draw) { return seed + static_cast<uint64_t>(draw); }

// A 64-bit Mersenne Twister seeded from the run's seed and the shape's content hash, so that a
// mesh gets the same base points wherever it stands in a list and in whichever collection. The
// start vertex is its first draw, the covering's picks the draws after it.
class ShapeRandom : public RandomSource {
 public:
  ShapeRandom(uint64_t seed, uint64_t contentHash) {
    std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                           static_cast<uint32_t>(contentHash),
                           static_cast<uint32_t>(contentHash >> 32)};
    generator_.seed(sequence);
  }

  // Seeded once, when made: seeding again here would replay the start vertex's number as
  // the covering's first pick.
  void reseed() override {}
  // The high 32 bits of each output: the same numbers where unsigned long has 32 bits.
  unsigned long draw() override { return static_cast<unsigned long>(generator_() >> 32); }

 private:
  std::mt19937_64 generator_;
};

}  // namespace varnholt
