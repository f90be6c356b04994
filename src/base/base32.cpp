/*
 * Packs bytes into 5-bit symbols through a small bit accumulator, most significant bits first.
 */
#include "base/base32.h"

#include <cstdint>

namespace orvane::base32 {

std::string encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8 | c) & 0xfff;  // at most 4 + 8 bits are ever pending
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kAlphabet[acc >> bits & 31];
    }
  }
  // Left-over bits are filled with zeros on the right: the byte 0xff gives "74".
  if (bits > 0) out += kAlphabet[acc << (5 - bits) & 31];
  return out;
}

}  // namespace orvane::base32
