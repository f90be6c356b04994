/*
 * Checks the Base32 encoder against known texts for each length of a final partial group, and at
 * the size of a TOTP secret.
 */
#include "base/base32.h"

#include <gtest/gtest.h>

namespace orvane::base32 {
namespace {

TEST(Base32, EncodesTheRfc4648VectorsWithoutPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "MY"},           {"fo", "MZXQ"},           {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(encode(bytes), text) << bytes;
}

TEST(Base32, TwentyBytesGiveThirtyTwoCharacters) {
  // The RFC 6238 SHA-1 test secret.
  EXPECT_EQ(encode("12345678901234567890"), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  // 160 bits make 32 groups of five; all ones is 31, the last symbol, '7'.
  EXPECT_EQ(encode(std::string(20, '\xff')), std::string(32, '7'));
}

}  // namespace
}  // namespace orvane::base32
