// The built program against the fake server, through a config file.
#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include <deque>
#include <map>

#include "fixture.h"
#include "support/program.h"
#include "support/sanitizers.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class EndToEndTest : public CommandTest {
 protected:
  ProgramResult orvane(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--config", config_path()});
    return run_program(ORVANE_BINARY, args, {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}});
  }
};

TEST_F(EndToEndTest, ListAndAFailingCommand) {
  yt.collection("/api/issues", R"([{"id":"1","idReadable":"P-1","summary":"First","customFields":[]}])");
  yt.on("GET", "/api/issues/{id}/sprints", Reply::json(R"([{"id":"s","name":"S 1"}])"));
  ProgramResult list = orvane({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out,
            "+---+-----+------+--------+------------+------------+--------+------------+-------+\n"
            "| # | ID  | Type | Status | Estimation | Spent Time | Sprint | Assignee   | Title |\n"
            "+=================================================================================+\n"
            "| 1 | P-1 | N/A  | N/A    | N/A        | N/A        | S 1    | unassigned | First |\n"
            "+---+-----+------+--------+------------+------------+--------+------------+-------+\n"
            "1 issue\n");

  yt.on("GET", "/api/tags", Reply::error(403));
  ProgramResult tags = orvane({"tag", "list"});
  EXPECT_EQ(tags.status, 1);
  EXPECT_EQ(tags.out, "");
  EXPECT_THAT(tags.err, ::testing::StartsWith("Error: list tags\n\nCaused by:\n    HTTP 403 from " + yt.base_url() +
                                              "/api/tags?fields=id,name&$top=100&$skip=0: "));
}

// A password in the `url` setting shows in no output, log lines at their
// most verbose included; another scheme is refused at once: nothing sent,
// nothing retried.
TEST_F(EndToEndTest, NoOutputShowsTheUrlsPassword) {
  const std::string at = fmt::format("127.0.0.1:{}", yt.port());
  yt.script("GET", "/api/issues", {Reply::error(503), Reply::error(503), Reply::error(503)});
  home.write("orvane.yml", fmt::format("url: http://u:s3cr3tpw@{}/\ntoken: {}\n", at, FakeYouTrack::kToken));
  const std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}, {"LOG_FILTER", "trace"}};
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"config", "show"}, {"open", "P-1"}, {"auth", "verify"}, {"server", "version"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"--config", config_path(), "-vvv"};
    args.insert(args.end(), command.begin(), command.end());
    ProgramResult r = run_program(ORVANE_BINARY, args, env);
    EXPECT_EQ((r.out + r.err).find("s3cr3tpw"), std::string::npos) << r.out << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr("http://***@" + at + "/"));
    if (command[0] == "list") {
      EXPECT_THAT(r.err, HasSubstr("retrying GET url=\"http://***@" + at + "/api/issues?"));
      EXPECT_THAT(r.err, HasSubstr("HTTP 503 from http://***@" + at + "/api/issues?"));
    }
  }

  yt.clear_journal();
  home.write("orvane.yml", fmt::format("url: ftp://u:s3cr3tpw@{}/\ntoken: {}\n", at, FakeYouTrack::kToken));
  ProgramResult ftp = run_program(ORVANE_BINARY, {"--config", config_path(), "-vvv", "list"}, env);
  EXPECT_THAT(ftp.err, Not(HasSubstr("retrying")));
  EXPECT_EQ(ftp.status, 1);
  EXPECT_THAT(ftp.err, ::testing::EndsWith("Error: the `url` setting is refused\n\nCaused by:\n    invalid base URL "
                                           "ftp://***@" + at + "/: scheme ftp is not http or https\n"));
  EXPECT_EQ(ftp.err.find("s3cr3tpw"), std::string::npos) << ftp.err;
  EXPECT_TRUE(yt.journal().empty());
}

// Every command that takes or shows a base URL, dry run or not, with the
// password in each shape a user may type it (a raw "?", "#" or "/" in it, a
// user name alone, URLs refused for their scheme or by the HTTP client):
// the password shows in no output, log lines at their most verbose included.
TEST_F(EndToEndTest, NoCommandShowsABaseUrlsPassword) {
  const std::string at = fmt::format("127.0.0.1:{}", yt.port());
  yt.collection("/api/issues", R"([{"id":"1","idReadable":"P-1","summary":"First","customFields":[]}])");
  yt.on("GET", "/api/users/me", Reply::json(R"({"login":"alice","fullName":"Alice"})"));
  yt.on("GET", "/api/tags", Reply::error(403));
  const std::string forms[] = {
      "http://u:s3cr3tpw@" + at + "/",   "http://s3cr3tpw@" + at + "/",       "http://u:pa?s3cr3tpw@" + at + "/",
      "http://u:pa#s3cr3tpw@" + at + "/", "http://u:pa/s3cr3tpw@" + at + "/", "http://u:p@s3cr3tpw@" + at + "/",
      "http://u:s3cr3tpw?@" + at + "/x",  "ftp://u:s3cr3tpw@" + at + "/",      "http:u:s3cr3tpw@" + at + "/",
      " http://u:s3cr3tpw@" + at + "/",   "http://u:s3cr3tpw@127.0.0.1.:" + std::to_string(yt.port()) + "/",
  };
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_current_user","arguments":{}}})"
      "\n";
  struct Run {
    std::vector<std::string> args;  // "URL" stands for the form, "CONFIG" for the config file
    std::string input = "";
  };
  const Run runs[] = {
      {{"--config", "CONFIG", "list"}},
      {{"--config", "CONFIG", "tag", "list"}},
      {{"--config", "CONFIG", "config", "show"}},
      {{"--config", "CONFIG", "open", "P-1"}},
      {{"--config", "CONFIG", "auth", "verify"}},
      {{"--config", "CONFIG", "server", "version"}},
      {{"--config", "CONFIG", "config", "set", "url", "URL"}},
      {{"--instance", "work", "auth", "login", "--base-url", "URL"}, "perm:abc\n"},
      {{"auth", "login", "--base-url", "URL"}, "perm:abc\n"},
      {{"--config", "CONFIG", "auth", "login", "--base-url", "URL"}, "perm:abc\n"},
      {{"mcp", "stdio", "--base-url", "URL"}, init},
  };
  const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"},
                                                  {"HOME", home.path().string()},
                                                  {"LOG_FILTER", "trace"},
                                                  {"YOUTRACK_TOKEN", std::string(FakeYouTrack::kToken)}};
  // Each run in a home of its own, as some of them write there, so that the
  // runs can go side by side.
  std::deque<TempHome> homes;
  std::vector<ProgramRun> programs;
  std::vector<std::string> traces;
  int pairs = 0;
  for (const std::string& form : forms) {
    for (const Run& run : runs) {
      // Sanitized, each program takes long: every form and command once,
      // dry run or not in turn.
      const bool dry_only = pairs++ % 2 == 1;
      for (bool dry_run : {false, true}) {
        if (testing::kSanitized && dry_run != dry_only) continue;
        const TempHome& own = homes.emplace_back();
        own.write("orvane.yml", fmt::format("url: '{}'\ntoken: {}\n", form, FakeYouTrack::kToken));
        ProgramRun& program = programs.emplace_back(ProgramRun{.path = ORVANE_BINARY, .args = {"-vvv"}, .env = env,
                                                               .input = run.input});
        program.env["HOME"] = own.path().string();
        if (dry_run) program.args.push_back("--dry-run");
        for (const std::string& a : run.args)
          program.args.push_back(a == "URL" ? form : a == "CONFIG" ? (own.path() / "orvane.yml").string() : a);
        traces.push_back(fmt::format("{} {}", form, fmt::join(program.args, " ")));
      }
    }
  }
  const std::vector<ProgramResult> results = run_programs(programs);
  int shown = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(traces[i]);
    const ProgramResult& r = results[i];
    EXPECT_NE(r.status, -1) << r.err;
    EXPECT_EQ((r.out + r.err).find("s3cr3tpw"), std::string::npos) << r.out << r.err;
    if ((r.out + r.err).find("***@") != std::string::npos) ++shown;
  }
  EXPECT_GE(shown, testing::kSanitized ? 75 : 150);  // the URL was shown, redacted, not left out
  // The dry-run login that printed the password.
  auto login = run_program(ORVANE_BINARY,
                           {"--dry-run", "--instance", "work", "auth", "login", "--base-url", forms[0]}, env,
                           std::string(FakeYouTrack::kToken) + "\n");
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_THAT(login.out, ::testing::StartsWith("Authenticated as alice (Alice) on http://***@" + at + "\n"));
}

// Through a pipe, a base URL no client takes is refused at once, before the
// token is asked for and read (the input's end would be another error).
TEST_F(EndToEndTest, LoginRefusesTheBaseUrlBeforeThePrompt) {
  ProgramResult r = run_program(ORVANE_BINARY, {"auth", "login", "--base-url", "ftp://x/"},
                                {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: invalid base URL ftp://x: scheme ftp is not http or https\n");
  EXPECT_TRUE(yt.journal().empty());
}

}  // namespace
}  // namespace orvane::testing
