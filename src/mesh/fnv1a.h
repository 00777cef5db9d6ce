// 64-bit FNV-1a, the one hash of the library and its programs: mesh fingerprints, checksums.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnholt {

constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;

// FNV-1a of `count` bytes, continuing from `hash`.
inline std::uint64_t fnv1a(const void* bytes, std::size_t count,
                           std::uint64_t hash = kFnvOffsetBasis) {
  constexpr std::uint64_t kFnvPrime = 1099511628211ull;
  const unsigned char* byte = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    hash ^= byte[i];
    hash *= kFnvPrime;
  }
  return hash;
}

}  // namespace varnholt
