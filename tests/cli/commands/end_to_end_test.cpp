// The built program against the fake server, through a config file.
#include <gmock/gmock.h>

#include <chrono>
#include <map>

#include "fixture.h"
#include "support/program.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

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
// most verbose included; another scheme is refused at once, before the
// retry pauses (200 ms and 800 ms) could pass.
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
  const auto started = std::chrono::steady_clock::now();
  ProgramResult ftp = run_program(ORVANE_BINARY, {"--config", config_path(), "-vvv", "list"}, env);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
  EXPECT_EQ(ftp.status, 1);
  EXPECT_THAT(ftp.err, ::testing::EndsWith("Error: the `url` setting is refused\n\nCaused by:\n    invalid base URL "
                                           "ftp://***@" + at + "/: scheme ftp is not http or https\n"));
  EXPECT_EQ(ftp.err.find("s3cr3tpw"), std::string::npos) << ftp.err;
  EXPECT_TRUE(yt.journal().empty());
}

}  // namespace
}  // namespace orvane::testing
