/*
 * Checks strict parsing and ordering of semantic versions. Text goes through parse, which either
 * refuses it whole or yields fields that to_string writes back unchanged. The ordering test
 * compares such parsed values, and build metadata counts there although SemVer precedence ignores
 * it.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::semver {
namespace {

TEST(SemverTest, ParsesOnlyWholeSemanticVersions) {
  // 18446744073709551615 is the largest unsigned 64-bit value and parses; one more is refused
  // rather than wrapped.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.0.0", true},
      {"1.10.3", true},
      {"2.0.0-rc.1", true},
      {"1.0.0-alpha-1.0.x-y", true},
      {"1.0.0-0.3.7+build.01.sha-5114f85", true},
      {"1.0.0+20130313144700", true},
      {"18446744073709551615.0.0", true},
      {"", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.3-01", false},  // numeric pre-release with a leading zero
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-a..b", false},
      {"1.2.3-a_b", false},
      {"v1.2.3", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"1.-2.3", false},
      {"18446744073709551616.0.0", false},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    EXPECT_EQ(v.has_value(), c.valid) << c.text;
    if (v) {
      // Writing the value back must give the input exactly, so parsing may not normalise anything.
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
  auto v = parse("1.10.3-rc.1+b7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 10u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, "rc.1");
  EXPECT_EQ(v->build, "b7");
}

TEST(SemverTest, OrdersByPrecedenceThenBuildMetadata) {
  // Each strictly below the next.
  const std::vector<const char*> ascending = {
      "0.9.99",        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.0+build.2",
      "1.0.0+build.11", "1.0.0+build.a", "1.0.1",       "1.9.0",            "1.10.0",
      "2.0.0-rc.1",    "2.0.0",        "10.0.0",
  };
  // Neighbours are compared both ways round. Numeric parts compare as numbers, so beta.2 precedes
  // beta.11, and a number precedes a word, so build.11 precedes build.a.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = *parse(ascending[i]), b = *parse(ascending[i + 1]);
    EXPECT_LT(a, b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(b, a) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_NE(a, b);
  }
  EXPECT_EQ(*parse("1.2.3-rc.1+x"), *parse("1.2.3-rc.1+x"));
  EXPECT_EQ(*parse("1.2.3") <=> *parse("1.2.3"), std::strong_ordering::equal);
}

}  // namespace
}  // namespace orvane::semver
