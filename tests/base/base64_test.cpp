/*
 * Checks both Base64 alphabets in both directions, then the texts each decoder must refuse. The
 * refusals matter because they leave one accepted spelling per byte string.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace orvane::base64 {
namespace {

TEST(Base64, EncodesTheRfc4648Vectors) {
  struct Case {
    std::string_view bytes, standard, url;
  };
  // The last row reaches the two symbols that differ: its bits split into 62, 63, 62, 63, giving
  // "+/+/" or "-_-_".
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.standard) << c.bytes;
    EXPECT_EQ(encode_url(c.bytes), c.url) << c.bytes;
    EXPECT_EQ(decode(c.standard).value(), c.bytes) << c.standard;
    EXPECT_EQ(decode_url(c.url).value(), c.bytes) << c.url;
  }
}

// One byte fills two symbols with four bits to spare, which must be zero: "Zg==" is "f", and a lax
// decoder would read "Zh==" as "f" too.
TEST(Base64, StandardDecodingAcceptsOnlyTheCanonicalText) {
  const std::string_view refused[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zg===",     // padding surplus
      "Zh==",      // non-zero trailing bits
      "Zm9=",      // non-zero trailing bits
      "Zm=v",      // "=" inside
      "Zm9v\n",    // white space
      " Zm9v",     //
      "-_-_",      // URL-safe alphabet
      "====",      //
      "Z===",      //
  };
  for (auto text : refused) EXPECT_FALSE(decode(text).has_value()) << text;
}

TEST(Base64, UrlDecodingRefusesPaddingAndTheStandardAlphabet) {
  // "Z" and "Zm9vY" leave a lone symbol, whose six bits cannot fill a byte.
  const std::string_view refused[] = {"Zg==", "Zm8=", "+/+/", "Zh", "Z", "Zm9vY", "Zm9v."};
  for (auto text : refused) EXPECT_FALSE(decode_url(text).has_value()) << text;
  EXPECT_EQ(decode_url("Zm9v.A").error().message(), "invalid symbol '.' at offset 4");
}

}  // namespace
}  // namespace orvane::base64
