/*
 * Checks the masking of tokens and the commands that store and print configuration. The command
 * tests write values through the program itself, then confirm them through its output or by
 * reading the file back. They cover both the default configuration file and one belonging to a
 * named instance.
 */
#include <gmock/gmock.h>

#include "cli/commands/config/config.h"
#include "fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// Nine characters or more keep the first four and last four, so "123456789" hides only its 5. One
// to eight characters become dots alone, and an empty token stays empty.
TEST(MaskTokenTest, CountsCharacters) {
  using orvane::commands::config_cmd::mask_token;
  struct Case {
    std::string token, shown;
  } cases[] = {
      {"", ""},
      {"a", "..."},
      {"12345678", "..."},
      {"123456789", "1234...6789"},
      {"perm:abcdefg", "perm...defg"},
      {"äöüßéèêë", "..."},             // eight characters, sixteen bytes
      {"äöüß12345€", "äöüß...345€"},  // cut at character boundaries
  };
  for (const auto& c : cases) EXPECT_EQ(mask_token(c.token), c.shown) << c.token;
}

class ConfigCommandsTest : public CommandTest {};

TEST_F(ConfigCommandsTest, SetViewShow) {
  // --quiet leaves the report alone (a dry run is in the dry-run table).
  auto set = run({"-q", "config", "set", "token", "perm:abcdefgh"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Set token in " + config_path() + "\n");
  ASSERT_EQ(run({"config", "set", "board", "Main Board"}).status, 0);

  // The url was not set here, so it must have survived both writes. view prints the token in full
  // and omits the unset sprint, while show masks the token and keeps an empty sprint line.
  EXPECT_EQ(run({"config", "view"}).out, "url: " + yt.base_url() + "\ntoken: perm:abcdefgh\nboard_name: Main Board\n");
  EXPECT_EQ(run({"config", "show"}).out,
            "YouTrack URL: " + yt.base_url() + "\nAPI Token: perm...efgh\nDefault Board: Main Board\nDefault Sprint: \n");

  // Keys are case-sensitive. The command itself refuses an unknown key with 1, whereas a missing
  // value is a usage error with 2.
  auto bad = run({"config", "set", "URL", "x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("Error: unknown config key: URL (valid: url, token, sprint, board)"));
  EXPECT_EQ(run({"config", "set", "url"}).status, 2);
  EXPECT_TRUE(yt.journal().empty());
}

// A value no reader would take back is refused and the file stays as it was.
TEST_F(ConfigCommandsTest, SetRefusesTextThatIsNotUtf8) {
  const std::string before = home.read("orvane.yml");
  // The values break UTF-8 in different ways: an encoded surrogate, a code point beyond the
  // Unicode range and a continuation byte without a lead byte.
  for (const std::string value : {"B\xed\xa0\x80", "B\xf5\x80\x80\x80", "B\x80"}) {
    auto set = run({"config", "set", "board", value});
    EXPECT_EQ(set.status, 1);
    EXPECT_THAT(set.err, HasSubstr("board_name: the text is not valid UTF-8"));
    EXPECT_EQ(home.read("orvane.yml"), before);
  }
  // The refusals must leave a file that still loads and accepts a proper value.
  auto show = run({"config", "show"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(run({"config", "set", "board", "Main"}).status, 0);
}

TEST_F(ConfigCommandsTest, InstanceStore) {
  home.write(".config/orvane-cli/config-work.yml", "url: https://w.example\ntoken: t\ndefault_sprint: S1\n");
  auto r = CliRunner().home(home.path()).run({"--instance", "work", "config", "set", "sprint", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Set sprint in instance 'work'\n");
  // Setting an empty value removes the default_sprint line and leaves the other keys untouched.
  EXPECT_EQ(home.read(".config/orvane-cli/config-work.yml"), "url: https://w.example\ntoken: t\n");
}

}  // namespace
}  // namespace orvane::testing
