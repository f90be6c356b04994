/*
 * Checks what the issue sub-commands have in common: help output, the order of configuration
 * errors, and the helper that turns an inline text or a file argument into a body. The first tests
 * go through the whole command line and expect no request to reach the server. The helper is
 * called directly, with string streams in place of the standard ones, which lets a test tell an
 * absent text from an empty one.
 */
#include <gmock/gmock.h>

#include <sstream>

#include "cli/commands/issue/read_text_arg.h"
#include "cli/context.h"
#include "issue_a_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

using IssueFamilyTest = IssueTest;

TEST_F(IssueFamilyTest, GroupsWithoutMemberPrintHelp) {
  // A bare `issue` and its groups need a member. Without one they print the usage on standard
  // error and exit with 2, whereas --help prints to standard output and exits with 0.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"sprint"}, {"tag"}, {"attachment"}}) {
    auto r = issue(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(r.err, HasSubstr("Usage:")) << ::testing::PrintToString(args);
  }
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(IssueFamilyTest, HelpListsTheSubcommandsInOrder) {
  auto r = issue({"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Inspect and modify issues"));
  const char* names[] = {"create", "update",     "delete",    "comment",     "inspect",   "history",   "sprint",
                         "tag",    "link",       "unlink",    "attachment",  "apply",     "get-field", "set-field",
                         "clear-field", "set-state", "set-estimation", "daily-sync", "timeline", "schedule"};
  // Each search starts after the previous match, so a name listed too early is not found and the
  // test fails. The line break and two spaces before the name keep `link` from matching inside
  // `unlink`.
  std::size_t at = 0;
  for (const char* name : names) {
    std::size_t found = r.out.find(std::string("\n  ") + name + " ", at);
    ASSERT_NE(found, std::string::npos) << name << " in\n" << r.out;
    at = found + 1;
  }
}

// The configuration is loaded before any sub-command looks at its arguments.
TEST_F(IssueFamilyTest, ConfigurationErrorsComeFirst) {
  // Several of these lines are also wrong in themselves, such as an update without fields or an
  // estimation of zero. Getting the configuration message for them proves which check runs first.
  const std::vector<std::vector<std::string>> lines = {
      {"update", "A-1"},
      {"set-estimation", "A-1", "0"},
      {"schedule", "A-1"},
      {"comment", "A-1"},
      {"delete", "A-1", "--yes"},
  };
  for (const auto& line : lines) {
    std::vector<std::string> args = {"issue"};
    args.insert(args.end(), line.begin(), line.end());
    auto r = CliRunner().home(home.path()).run(args);
    EXPECT_EQ(r.status, 1) << line[0];
    EXPECT_EQ(r.err, "Error: no instance configured. Run `orvane auth login --base-url <url>` to create one.\n")
        << line[0];
  }

  // Without URL or token the client cannot be built, dry run or not.
  home.write("orvane.yml", "url: " + yt.base_url() + "\n");
  // A token is missing here, so even `set-state` with a blank value, and even a dry run, reports
  // the client settings first.
  for (std::vector<std::string> global : {std::vector<std::string>{}, {"--dry-run"}}) {
    for (const auto& line : {std::vector<std::string>{"comment", "A-1"}, {"delete", "A-1"}, {"set-state", "A-1", " "}}) {
      auto r = issue(line, global);
      EXPECT_EQ(r.status, 1) << line[0];
      EXPECT_EQ(r.err, "Error: url and token must be set; run 'orvane auth login --base-url <url>'\n") << line[0];
    }
  }
  EXPECT_TRUE(yt.journal().empty());
}

class ReadTextArgTest : public ::testing::Test {
 protected:
  // Wraps the given input in a context whose output streams are discarded. The returned text is an
  // owned string, so it outlives these local streams.
  Result<std::optional<std::string>> read(std::optional<std::string> inline_text, std::optional<std::string> file,
                                          std::string input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    cli::Context ctx{.out = out, .err = err, .in = in};
    return commands::issue::read_text_arg(ctx, std::move(inline_text), file);
  }
  TempHome home;
};

TEST_F(ReadTextArgTest, InlineFileOrStandardInput) {
  // Leading spaces and the carriage return must survive: the file is read byte for byte, with no
  // trimming or line-end conversion.
  home.write("body.md", "  two\r\nlines\n");
  home.write("-", "file named hyphen");
  home.write("empty.txt", "");
  const std::string dir = home.path().string();
  // A file argument overrides the inline text. With neither, the result is nullopt and the waiting
  // input is ignored, while an empty file or empty input gives an empty string. A bare hyphen
  // means standard input, but a path ending in a hyphen opens the file of that name.
  struct Case {
    std::optional<std::string> inline_text, file;
    std::string input;
    std::optional<std::string> want;
  } cases[] = {
      {std::nullopt, std::nullopt, "stdin", std::nullopt},
      {"  as typed ", std::nullopt, "stdin", "  as typed "},
      {"dropped", dir + "/body.md", "", "  two\r\nlines\n"},
      {std::nullopt, dir + "/empty.txt", "", ""},
      {"dropped", "-", "from\nstdin\n", "from\nstdin\n"},
      {std::nullopt, "-", "", ""},
      {std::nullopt, dir + "/-", "stdin", "file named hyphen"},
  };
  for (const auto& c : cases) {
    auto got = read(c.inline_text, c.file, c.input);
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(*got, c.want) << c.file.value_or("(none)");
  }
}

TEST_F(ReadTextArgTest, UnreadableOrNotUtf8) {
  // The byte 0xE9 opens a three-byte UTF-8 sequence, and the line break after it is no
  // continuation byte, so the file is invalid.
  home.write("bad.txt", "caf\xe9\n");
  const std::string missing = home.path().string() + "/missing.txt";
  const std::string bad = home.path().string() + "/bad.txt";

  auto no_file = read(std::nullopt, missing);
  ASSERT_FALSE(no_file.has_value());
  EXPECT_EQ(no_file.error().message(), "read body file '" + missing + "'");
  // The message names the step and the path, and the system's reason sits at the root of the error
  // chain.
  EXPECT_THAT(no_file.error().root_message(), HasSubstr("No such file"));

  auto not_utf8 = read(std::nullopt, bad);
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().message(), "body file '" + bad + "' is not valid UTF-8");

  // The byte 0xFF cannot occur in UTF-8. The error names the reading of standard input, with no
  // path to mention.
  auto stdin_bad = read(std::nullopt, "-", "\xff\xfe");
  ASSERT_FALSE(stdin_bad.has_value());
  EXPECT_EQ(stdin_bad.error().message(), "read body from stdin");
}

}  // namespace
}  // namespace orvane::testing
