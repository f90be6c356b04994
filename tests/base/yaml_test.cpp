/*
 * Checks the YAML layer from both sides: read_text_members picks named text members out of a
 * document, and write_text_map writes members so that the reader returns the same text. Both must
 * refuse bad input with an error. check_writable is the narrower test: it refuses invalid UTF-8
 * but lets a NUL through where write_text_map does not.
 */
#include "base/yaml.h"

#include <gtest/gtest.h>

namespace orvane::yaml {
namespace {

// Every failure is prompt and names where it happened (if anywhere).
TEST(YamlTest, ReadMembersStrictly) {
  // Only url is asked for. Thus a sequence under other is ignored while one under url is an error,
  // yet a duplicate key is refused even inside the unrequested x. A bare --- is a document without
  // members; empty text or a lone comment is no document.
  struct Case {
    std::string text;
    bool ok;
    TextMap members;
    // Looked for as a part of the report, so a case may pin no more than the place.
    std::string error = "";
  } cases[] = {
      {"url: a\nother: [1, 2]\n", true, {{"url", "a"}}},
      {"---\n", true, {}},
      {"url:\n", true, {{"url", ""}}},
      {"base: &b u\nurl: *b\n", true, {{"url", "u"}}},
      {"", false, {}, "no YAML document"},
      {"# only a comment\n", false, {}, "no YAML document"},
      {"url: a\nurl: b\n", false, {}, "duplicate key `url` at line 2 column 1"},
      {"x:\n  k: 1\n  k: 2\n", false, {}, "duplicate key `k` at line 3 column 3"},
      {"- a\n- b\n", false, {}, "expected a mapping"},
      {"url: [a]\n", false, {}, "url: invalid type: a sequence, expected a string at line 1 column 6"},
      {"url: a\n---\nurl: b\n", false, {}, "more than one YAML document at line 2 column 1"},
      {"url: [a\n", false, {}, "line 2 column 1"},
      {",N", false, {}, "line 1 column 1"},
      {",NP", false, {}, "line 1 column 1"},
      {"[,NP\xae", false, {}, "line 1 column"},
      {"url: \"http://127.0.0.1:9\\0.attacker.net/\"\n", false, {}, "url: invalid value: the text holds a NUL"},
      {std::string("url: a\0b\n", 10), false, {}, "control characters are not allowed at line 1 column 7"},
      {"url: \xff\n", false, {}, "line 1 column 6"},
      {"url: *nowhere\n", false, {}, "unknown anchor `nowhere` at line 1 column 6"},
      {std::string(300, '[') + std::string(300, ']'), false, {}, "nesting deeper than 256 levels at line 1 column 257"},
  };
  for (const auto& c : cases) {
    auto r = read_text_members(c.text, {"url"});
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*r, c.members) << c.text;
    } else {
      EXPECT_NE(r.error().to_string().find(c.error), std::string::npos) << c.text << ": " << r.error().to_string();
    }
  }
}

TEST(YamlTest, WrittenScalarsReadBackAsTheSameText) {
  // Unquoted, many of these would be read as booleans, numbers, null or other YAML syntax; the
  // writer has to quote them for the text to survive.
  const std::string values[] = {"true", "yes", "No", "123", "-1.5", "0x1F", "1e3", "~", "null", "",
                                ".inf", "12:30", "a: b", "#x", "plain", "perm:abc==", " lead", "ümlaut"};
  for (const auto& v : values) {
    std::string text = write_text_map({{"k", v}}).value();
    auto back = read_text_members(text, {"k"});
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->at(0).second, v) << text;
  }
  // Keys that plain YAML would read as null, a boolean or a number.
  const std::string keys[] = {"null", "~", "true", "no", "1", "0x1"};
  for (const auto& k : keys) {
    std::string text = write_text_map({{k, "v"}}).value();
    EXPECT_EQ(text, "\"" + k + "\": v\n");
    auto back = read_text_members(text, {k});
    ASSERT_TRUE(back) << text << back.error().to_string();
    EXPECT_EQ(*back, (TextMap{{k, "v"}})) << text;
  }
  EXPECT_TRUE(needs_quotes("true"));
  // 007 looks like a number, and quoting keeps its leading zeros; sprint 7 can only be text.
  EXPECT_TRUE(needs_quotes("007"));
  EXPECT_FALSE(needs_quotes("sprint 7"));
  // Members come out in the order given, and a colon without a space after it needs no quotes.
  EXPECT_EQ(write_text_map({{"url", "https://x.example"}, {"token", "perm:1"}}).value(),
            "url: https://x.example\ntoken: perm:1\n");
}

// Text the reader would not take back (not UTF-8, or a NUL) is refused before
// anything is written, naming the member and never showing the text,
// wherever in the text the fault lies.
TEST(YamlTest, WritingRefusesTextThatIsNotUtf8) {
  using namespace std::string_literals;
  // Long enough that a check of only the first part of the text would miss a fault at its end.
  const std::string long_text(100'000, 'a');
  struct Case {
    // The s suffix makes a std::string with the literal's full length, so a\0b keeps its NUL and
    // the b after it.
    TextMap members;
    std::string error;
  } cases[] = {
      {{{"k", long_text + "\xed\xa0\x80"}}, "k: the text is not valid UTF-8"},
      {{{"k", long_text + "\xc3"}}, "k: the text is not valid UTF-8"},  // cut inside its last character
      {{{"url", "a\0b"s}}, "url: the text holds a NUL character"},
      {{{"url", "\0"s}}, "url: the text holds a NUL character"},
      {{{"token", long_text + "\0"s}}, "token: the text holds a NUL character"},
      {{{"a\0b"s, "v"}}, "a key: the text holds a NUL character"},
      {{{"board_name", "B\xed\xa0\x80"}}, "board_name: the text is not valid UTF-8"},  // a surrogate
      {{{"url", "ok"}, {"token", "\xf5\x80\x80\x80"}}, "token: the text is not valid UTF-8"},
      {{{"k", "\xf6\x80\x80\x80"}}, "k: the text is not valid UTF-8"},
      {{{"k", "a\xf7\x80\x80\x80"}}, "k: the text is not valid UTF-8"},
      {{{"k", "\x80"}}, "k: the text is not valid UTF-8"},  // a lone continuation byte
      {{{"\xed\xa0\x80", "v"}}, "a key: the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto written = write_text_map(c.members);
    ASSERT_FALSE(written) << *written;
    // Comparing the whole message also proves that no part of the refused text is shown; a bad key
    // is called just "a key".
    EXPECT_EQ(written.error().to_string(), c.error);
  }
  EXPECT_TRUE(check_writable("k", "ümlaut"));
  EXPECT_TRUE(check_writable("k", long_text + "ümlaut"));
  EXPECT_EQ(check_writable("k", long_text + "\xff").error().to_string(), "k: the text is not valid UTF-8");
  EXPECT_TRUE(check_writable("k", "a\0b"s));  // the text map refuses it; other writers may escape it
}

}  // namespace
}  // namespace orvane::yaml
