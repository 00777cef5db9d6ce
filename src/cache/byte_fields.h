// Little-endian fixed-width fields of the program's binary files (cache files, the collection
// index): written in order, read back in order, a read past the end reported as damage.
#pragma once

#include "varnholt/cache/file_error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace varnholt {

inline uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double doubleOf(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

class ByteWriter {
 public:
  explicit ByteWriter(std::string& bytes) : bytes_(bytes) {}
  void u8(uint8_t value) { put(value, sizeof value); }
  void u32(uint32_t value) { put(value, sizeof value); }
  void u64(uint64_t value) { put(value, sizeof value); }
  void f64(double value) { u64(bitsOf(value)); }

 private:
  static constexpr int kBitsPerByte = 8;
  void put(uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
      bytes_.push_back(static_cast<char>((value >> (kBitsPerByte * i)) & 0xff));
  }
  std::string& bytes_;
};

// Reads fields of bytes[0, end) in order; any read past the end reports the file `path` as
// damaged, with `hint` (what the user can do) after it.
class ByteReader {
 public:
  ByteReader(const std::string& bytes, size_t end, const std::string& path, const char* hint)
      : bytes_(bytes), end_(end), path_(path), hint_(hint) {}
  uint8_t u8() { return static_cast<uint8_t>(get(sizeof(uint8_t))); }
  uint32_t u32() { return static_cast<uint32_t>(get(sizeof(uint32_t))); }
  uint64_t u64() { return get(sizeof(uint64_t)); }
  double f64() { return doubleOf(u64()); }
  size_t offset() const { return offset_; }
  void skip(size_t count) {
    need(count);
    offset_ += count;
  }
  // A count of `width`-byte records that must fit in what is left.
  uint32_t count(size_t width) {
    const uint32_t n = u32();
    need(static_cast<size_t>(n) * width);
    return n;
  }

 private:
  static constexpr int kBitsPerByte = 8;
  void need(size_t count) const {
    if (count > end_ - offset_) throw FileError(path_ + ": is damaged (too short)" + hint_);
  }
  uint64_t get(size_t width) {
    need(width);
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
      value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[offset_ + i]))
               << (kBitsPerByte * i);
    offset_ += width;
    return value;
  }
  const std::string& bytes_;
  size_t end_;
  const std::string& path_;
  const char* hint_;
  size_t offset_ = 0;
};

}  // namespace varnholt
