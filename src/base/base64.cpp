/*
 * Converts between bytes and Base64 text in two alphabets. Both encoders share one routine that
 * takes three bytes at a time, and differ only in alphabet and padding. Both decoders share one
 * symbol loop driven by a reverse lookup table; the padded form first checks the length and strips
 * its trailing "=" signs.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>
#include <fmt/format.h>

namespace orvane::base64 {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode_with(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // Eight bits fill two symbols, the second ending in four zero bits.
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    if (pad) out += '=';
  }
  return out;
}

std::array<int, 256> reverse_of(std::string_view alphabet) {
  std::array<int, 256> table{};
  // -1 marks characters outside the alphabet, since 0 is the value of "A".
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}

std::string describe(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02x}", u);
}

// `text` holds no padding here; its length modulo 4 must not be 1.
Result<std::string> decode_symbols(std::string_view text, const std::array<int, 256>& table) {
  // A lone symbol carries 6 bits, too few for a byte, so no whole bytes encode to such a length.
  if (text.size() % 4 == 1) return fail(fmt::format("invalid length {}", text.size()));
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int v = table[static_cast<unsigned char>(text[i])];
    if (v < 0) return fail(fmt::format("invalid symbol {} at offset {}", describe(text[i]), i));
    // Bits already written out are left to overflow at the top: at most 6 pending bits and 6 new
    // ones still matter.
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  // Bits left after the last whole byte must be zero: "QQ==" decodes to "A", while "QR==" leaves
  // 0001 and is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return fail(fmt::format("invalid last symbol {} at offset {}", describe(text.back()), text.size() - 1));
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) { return encode_with(bytes, kStandard, true); }
std::string encode_url(std::string_view bytes) { return encode_with(bytes, kUrl, false); }

Result<std::string> decode(std::string_view text) {
  static const auto table = reverse_of(kStandard);
  if (text.size() % 4 != 0) return fail(fmt::format("invalid length {}", text.size()));
  // At most two signs are stripped, so a third stays in the body and is refused below: "A==="
  // fails at offset 1.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string_view body = text.substr(0, text.size() - pad);
  if (auto at = body.find('='); at != std::string_view::npos) return fail(fmt::format("invalid padding at offset {}", at));
  return decode_symbols(body, table);
}

Result<std::string> decode_url(std::string_view text) {
  static const auto table = reverse_of(kUrl);
  return decode_symbols(text, table);
}

}  // namespace orvane::base64
