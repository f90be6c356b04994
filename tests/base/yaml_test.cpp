#include "base/yaml.h"

#include <gtest/gtest.h>

namespace orvane::yaml {
namespace {

TEST(YamlTest, ReadMembersStrictly) {
  struct Case {
    std::string text;
    bool ok;
    TextMap members;
  } cases[] = {
      {"url: a\nother: [1, 2]\n", true, {{"url", "a"}}},
      {"---\n", true, {}},
      {"url:\n", true, {{"url", ""}}},
      {"", false, {}},
      {"url: a\nurl: b\n", false, {}},
      {"- a\n- b\n", false, {}},
      {"url: [a]\n", false, {}},
      {"url: a\n---\nurl: b\n", false, {}},
      {"url: [a\n", false, {}},
  };
  for (const auto& c : cases) {
    auto r = read_text_members(c.text, {"url"});
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*r, c.members) << c.text;
    }
  }
}

TEST(YamlTest, WrittenScalarsReadBackAsTheSameText) {
  const std::string values[] = {"true", "yes", "No", "123", "-1.5", "0x1F", "1e3", "~", "null", "",
                                ".inf", "12:30", "a: b", "#x", "plain", "perm:abc==", " lead", "ümlaut"};
  for (const auto& v : values) {
    std::string text = write_text_map({{"k", v}});
    auto back = read_text_members(text, {"k"});
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->at(0).second, v) << text;
  }
  EXPECT_TRUE(needs_quotes("true"));
  EXPECT_TRUE(needs_quotes("007"));
  EXPECT_FALSE(needs_quotes("sprint 7"));
  EXPECT_EQ(write_text_map({{"url", "https://x.example"}, {"token", "perm:1"}}),
            "url: https://x.example\ntoken: perm:1\n");
}

}  // namespace
}  // namespace orvane::yaml
