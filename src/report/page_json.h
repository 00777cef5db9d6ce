// The little JSON a page's data needs: numbers, names, lists and base64 blocks of typed arrays,
// written straight to a stream in the order given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnholt::report {

// JSON text of `text`: quotes, backslashes and control characters escaped, and '<' written as
// \u003c so that the data can stand inside a <script> element.
std::string jsonString(const std::string& text);

// A number in the shortest of printf's %.{digits}g forms; non-finite values as null.
std::string jsonNumber(double value, int digits);

// The bytes of a typed array (little-endian, as the browser reads them), in base64.
std::string base64(const void* bytes, size_t size);

template <typename T>
std::string base64Of(const std::vector<T>& values) {
  return base64(values.data(), values.size() * sizeof(T));
}

// Writes members and elements with their commas; the caller opens and closes the brackets.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  JsonWriter& key(const char* name);  // "name": (after a comma when needed)
  JsonWriter& raw(const std::string& text);
  JsonWriter& open(char bracket);   // '{' or '['
  JsonWriter& close(char bracket);  // '}' or ']'
  JsonWriter& value(const std::string& jsonText) { return raw(jsonText); }
  JsonWriter& number(double v, int digits) { return raw(jsonNumber(v, digits)); }
  JsonWriter& integer(long long v) { return raw(std::to_string(v)); }
  JsonWriter& string(const std::string& text) { return raw(jsonString(text)); }

 private:
  void separate();
  std::ostream& out_;
  bool needsComma_ = false;
};

}  // namespace varnholt::report
