/*
 * Writes bytes as hex by letting each 4-bit half index a digit table, and reads single digits
 * back.
 */
#include "base/hex.h"

namespace orvane::hex {
namespace {

constexpr char kLower[] = "0123456789abcdef";
constexpr char kUpper[] = "0123456789ABCDEF";

}  // namespace

std::string encode(std::string_view bytes, Case letters) {
  const char* digits = letters == Case::lower ? kLower : kUpper;
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so that bytes from 0x80 up shift to an index of 8 to 15, not a negative one.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

void append_percent_byte(std::string& out, unsigned char byte) {
  out += '%';
  out += kUpper[byte >> 4];
  out += kUpper[byte & 0x0F];
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace orvane::hex
