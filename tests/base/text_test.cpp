#include "base/text.h"

#include <gtest/gtest.h>

namespace orvane::text {
namespace {

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  a b \t\n", "a b"},
      {"\u00A0\u2003x\u3000", "x"},  // no-break space, em space, ideographic space
      {"\u200Bx", "\u200Bx"},        // zero-width space is not White_Space
      {" \xFF ", "\xFF"},            // invalid bytes are kept, not trimmed
      {" \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(TextTest, LowerCaseAndCounting) {
  EXPECT_EQ(to_lower("ÄBC İ"), "äbc i̇");
  EXPECT_EQ(code_point_count("aé€😀"), 4u);
  EXPECT_TRUE(is_valid_utf8("aé€😀"));
  EXPECT_FALSE(is_valid_utf8("a\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\uFFFDb");
}

}  // namespace
}  // namespace orvane::text
