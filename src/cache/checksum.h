// The checksum of the program's own files (cache files, partial tables): the library's 64-bit
// FNV-1a, which catches a flipped byte or a cut, not a forger.
#pragma once

#include "varnholt/mesh/fnv1a.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnholt {

constexpr uint64_t kChecksumStart = kFnvOffsetBasis;

// Extends `hash` (kChecksumStart for a new one) over `length` bytes at `bytes`.
inline uint64_t extendChecksum(uint64_t hash, const char* bytes, size_t length) {
  return fnv1a(bytes, length, hash);
}

inline uint64_t checksumOf(const std::string& bytes, size_t length) {
  return fnv1a(bytes.data(), length);
}

}  // namespace varnholt
