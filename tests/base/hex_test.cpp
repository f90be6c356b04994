/*
 * Covers three small helpers: hex digits, percent-decoding and the sizing of the blocking worker
 * pool. Each test is a table of inputs and expected results, weighted toward the edges.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

#include "base/url.h"
#include "base/workers.h"

namespace orvane {
namespace {

TEST(HexTest, EncodesBytesAndReadsDigitsBack) {
  // The explicit length is needed because the bytes start with a NUL, which would otherwise end
  // the text.
  EXPECT_EQ(hex::encode(std::string_view("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(hex::encode(std::string_view("\x00\x0f\xa5\xff", 4), hex::Case::upper), "000FA5FF");
  EXPECT_EQ(hex::encode(""), "");
  std::string percent = "x";
  hex::append_percent_byte(percent, 0xe9);
  EXPECT_EQ(percent, "x%E9");
  // The refused characters are mostly direct neighbours of the valid ranges, such as '/' and ':'
  // around the digits, to catch off-by-one bounds.
  const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'/', -1}, {':', -1},
                                         {'@', -1}, {'G', -1}, {'`', -1}};
  for (auto [c, value] : digits) EXPECT_EQ(hex::digit_value(c), value) << c;
}

TEST(PercentDecodeTest, DecodesEscapesAndKeepsBrokenOnesAsWritten) {
  struct Case {
    std::string in;
    url::Plus plus;
    std::string out;
  } cases[] = {
      {"a%20b%2Fc", url::Plus::literal, "a b/c"},
      {"%e2%82%AC", url::Plus::literal, "\xe2\x82\xac"},
      {"a+b", url::Plus::literal, "a+b"},
      {"a+b%2B", url::Plus::space, "a b+"},
      {"%", url::Plus::literal, "%"},
      {"%4", url::Plus::literal, "%4"},
      {"%zz%41", url::Plus::literal, "%zzA"},
      {"100%", url::Plus::space, "100%"},
      {"%00", url::Plus::literal, std::string(1, '\0')},
  };
  // A broken escape does not stop decoding: "%zz%41" keeps "%zz" and still turns "%41" into "A".
  for (const auto& c : cases) EXPECT_EQ(url::percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(WorkersTest, BlockingPoolIsTwoPerProcessorWithinFourAndSixteen) {
  // One processor doubles to 2 and is raised to 4, three give 6, and 64 would give 128 but are
  // held to 16.
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 4}, {2, 4}, {3, 6}, {8, 16}, {64, 16}};
  for (auto [processors, size] : cases) EXPECT_EQ(workers::blocking_pool_size(processors), size) << processors;
  EXPECT_GE(workers::processor_count(), 1u);
}

}  // namespace
}  // namespace orvane
