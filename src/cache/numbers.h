// Numbers as the tables write and read them: every double in its shortest text that reads back
// to the same value, so a table read back (a partial table, a cache) gives the very same bits.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace varnholt {

inline std::string formatExact(double value) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

// The whole of `text` as a double; false when it is not exactly one number.
inline bool parseExact(const std::string& text, double& value) {
  const char* last = text.data() + text.size();
  const std::from_chars_result end = std::from_chars(text.data(), last, value);
  return end.ec == std::errc() && end.ptr == last && !text.empty();
}

// The whole of `text` as a decimal integer of type Integer; false otherwise (a sign on an
// unsigned type, an overflow, trailing text).
template <typename Integer>
bool parseInteger(const std::string& text, Integer& value) {
  const char* last = text.data() + text.size();
  const std::from_chars_result end = std::from_chars(text.data(), last, value);
  return end.ec == std::errc() && end.ptr == last && !text.empty();
}

inline std::string hex64(uint64_t value) {
  char text[17];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, 16);
  const std::string digits(text, end.ptr);
  return std::string(16 - digits.size(), '0') + digits;
}

}  // namespace varnholt
