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

TEST(TextTest, TrimBlanksRemovesSpacesAndTabsOnly) {
  EXPECT_EQ(trim_blanks(" \tBearer x\t "), "Bearer x");
  EXPECT_EQ(trim_blanks("\u00A0x\n"), "\u00A0x\n");
  EXPECT_EQ(trim_blanks(" \t "), "");
}

TEST(TextTest, LowerCaseAndCounting) {
  EXPECT_EQ(to_lower("ÄBC İ"), "äbc i̇");
  EXPECT_EQ(code_point_count("aé€😀"), 4u);
  EXPECT_TRUE(is_valid_utf8("aé€😀"));
  EXPECT_FALSE(is_valid_utf8("a\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\uFFFDb");
}

TEST(TextTest, AsciiCaseFoldsOnlyLetters) {
  EXPECT_EQ(ascii_lower("Content-TYPE@[`Z"), "content-type@[`z");
  EXPECT_EQ(ascii_lower("ÄÉ"), "ÄÉ");  // bytes outside ASCII are kept
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are not letters
      {"[", "{", false},
      {"Ä", "ä", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(TextTest, DisplayWidth) {
  struct Case {
    std::string in;
    std::size_t width;
  } cases[] = {
      {"", 0},          {"abc", 3},         {"日本", 4},       {"ｱ", 1},  // half-width katakana
      {"Ａ", 2},        {"e\u0301", 1},     {"\u200B", 0},     {"😀", 2},
      {"\xFF", 1},     {"한글", 4},         {"\u1100\u1161", 2},  // a leading consonant and a medial vowel
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.in), c.width) << c.in;

  EXPECT_EQ(prefix_fitting("日本語", 3), 3u);   // one wide character; a second would need 4
  EXPECT_EQ(prefix_fitting("e\u0301x", 1), 3u);  // the combining mark stays with its letter
  EXPECT_EQ(prefix_fitting("abc", 10), 3u);
  EXPECT_EQ(prefix_fitting("日", 1), 0u);
}

}  // namespace
}  // namespace orvane::text
