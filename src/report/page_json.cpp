/*
 * Turns strings, numbers and raw bytes into JSON text and strings them together on a stream.
 * JsonWriter holds one flag, whether a comma is due before the next item: a finished value or
 * closed bracket sets it, a key or opened bracket clears it. Nesting is not checked, so calls must
 * come in document order with matching brackets.
 */
#include "varnholt/report/page_json.h"

#include <cmath>
#include <cstdio>

namespace varnholt::report {

std::string jsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    // Through a signed char, UTF-8 bytes above 0x7f would be negative and pass the `< 0x20` test;
    // unsigned, they are copied unchanged.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (u < 0x20 || c == '<') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string jsonNumber(double value, int digits) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string base64(const void* bytes, size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  // Three bytes make four characters, and `=` fills in for missing bytes: the single byte 0x01
  // gives "AQ==".
  for (size_t i = 0; i < size; i += 3) {
    const size_t left = size - i;
    const unsigned long group = (static_cast<unsigned long>(in[i]) << 16) |
                                (left > 1 ? static_cast<unsigned long>(in[i + 1]) << 8 : 0) |
                                (left > 2 ? in[i + 2] : 0);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// Clearing the flag lets the value after a key follow its colon without a comma.
void JsonWriter::separate() {
  if (needsComma_) out_ << ',';
  needsComma_ = false;
}

JsonWriter& JsonWriter::key(const char* name) {
  separate();
  out_ << jsonString(name) << ':';
  return *this;
}

JsonWriter& JsonWriter::raw(const std::string& text) {
  if (needsComma_) out_ << ',';
  out_ << text;
  needsComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::open(char bracket) {
  if (needsComma_) out_ << ',';
  out_ << bracket;
  needsComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_ << bracket;
  needsComma_ = true;
  return *this;
}

}  // namespace varnholt::report
