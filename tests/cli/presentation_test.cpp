/*
 * Checks how compact_text squeezes runs of blanks, Unicode ones included, and shortens what is
 * still too long.
 */
#include "cli/presentation.h"

#include <gtest/gtest.h>

namespace orvane::presentation {
namespace {

// Above width 3 a cut spends three places on the dots: width 9 keeps six characters. Up to 3 there
// are no dots.
TEST(CompactTextTest, CollapsesAndCutsAtCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string out;
  } cases[] = {
      {"", 5, ""},
      {" \t\n ", 0, ""},
      {"a  b\n\tc", 10, "a b c"},
      {"\u00A0a\u3000b\u2028", 10, "a b"},
      {"0123456789", 10, "0123456789"},
      {"0123456789", 9, "012345..."},
      {"abcéxyz", 7, "abc..."},  // "é" would end at byte 5, past width - 3
      {"abcdef", 3, "abc"},
      {"abcdef", 0, ""},
      {"éééé", 2, "éé"},  // narrow widths count characters
      {"abcd", 4, "abcd"},
      {"abcde", 4, "a..."},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_text(c.text, c.width), c.out) << c.text << " / " << c.width;
}

}  // namespace
}  // namespace orvane::presentation
