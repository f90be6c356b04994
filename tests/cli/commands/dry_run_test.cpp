// Under --dry-run the writes that have no family table of their own (sprints,
// `config set`, `auth login`) send nothing but reads and change no file.
#include <gmock/gmock.h>

#include "fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

class DryRunTest : public CommandTest {
 protected:
  DryRunTest() {
    home.write("orvane.yml",
               fmt::format("url: {}\ntoken: {}\nboard_name: Team\n", yt.base_url(), FakeYouTrack::kToken));
    // An instance of the store, and no default pointer yet.
    home.write(".config/orvane-cli/config-work.yml",
               fmt::format("url: {}\ntoken: {}\n", yt.base_url(), FakeYouTrack::kToken));
    yt.collection("/api/agiles", R"([{"id":"b1","name":"Team"}])");
    yt.collection("/api/agiles/b1/sprints", R"([{"id":"s1","name":"Sprint 7"}])");
    yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann","fullName":"Ann Lee"})"));
  }

  std::string store_path(std::string_view file) const { return (home.store() / file).string(); }
};

TEST_F(DryRunTest, WritesNothing) {
  const std::string create_body = R"({"name":"S9","start":1796083200000,"finish":1797206400000})";
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after --dry-run
    bool with_config;               // --config naming orvane.yml, else the instance store
    std::string input;
    int status;
    std::string out;  // or, with a failure, part of the error
  } cases[] = {
      {"sprint create",
       {"sprint", "create", "--board", "Team", "--name", "S9", "--start", "2026-12-01", "--finish", "2026-12-14"},
       true,
       "",
       0,
       "DRY-RUN: would send POST /api/agiles/b1/sprints\npayload: " + create_body +
           "\nresolved: {\"board\":\"Team\",\"board_id\":\"b1\"}\n"},
      {"sprint create, quiet", {"-q", "sprint", "create", "--name", "S9"}, true, "", 0, ""},
      {"sprint create, JSON even when quiet",
       {"-q", "sprint", "create", "--name", "S9", "--start", "2026-12-01", "--finish", "2026-12-14", "--json"},
       true,
       "",
       0,
       "{\n  \"sprint\": \"S9\",\n  \"action\": \"create\",\n  \"dry_run\": true,\n  \"endpoint\": \"POST "
       "/api/agiles/b1/sprints\",\n  \"payload\": {\n    \"name\": \"S9\",\n    \"start\": 1796083200000,\n    "
       "\"finish\": 1797206400000\n  },\n  \"resolved\": {\n    \"board\": \"Team\",\n    \"board_id\": \"b1\"\n  "
       "}\n}\n"},
      {"sprint create still checks its input", {"sprint", "create", "--name", " "}, true, "", 1,
       "sprint name is required"},
      {"sprint update",
       {"sprint", "update", "Sprint 7", "--name", "S7", "--finish", "2026-12-14"},
       true,
       "",
       0,
       "DRY-RUN: would send POST /api/agiles/b1/sprints/s1\npayload: {\"name\":\"S7\",\"finish\":1797206400000}\n"
       "resolved: {\"board\":\"Team\",\"board_id\":\"b1\",\"sprint_id\":\"s1\"}\n"},
      {"sprint update, JSON",
       {"sprint", "update", "Sprint 7", "--start", "2026-12-01", "--json"},
       true,
       "",
       0,
       "{\n  \"sprint\": \"Sprint 7\",\n  \"action\": \"update\",\n  \"dry_run\": true,\n  \"endpoint\": \"POST "
       "/api/agiles/b1/sprints/s1\",\n  \"payload\": {\n    \"start\": 1796083200000\n  },\n  \"resolved\": {\n    "
       "\"board\": \"Team\",\n    \"board_id\": \"b1\",\n    \"sprint_id\": \"s1\"\n  }\n}\n"},
      {"sprint update still finds the sprint", {"sprint", "update", "Sprint 8", "--name", "X"}, true, "", 1,
       "sprint 'Sprint 8' not found on board 'Team'"},
      {"config set, explicit file",
       {"config", "set", "board", "Other"},
       true,
       "",
       0,
       "DRY-RUN: would set board in " + config_path() + "\n"},
      {"config set, instance",
       {"--instance", "work", "config", "set", "token", "perm:new"},
       false,
       "",
       0,
       "DRY-RUN: would set token in instance 'work' (write " + store_path("config-work.yml") + ")\n"},
      {"config set, quiet", {"-q", "config", "set", "sprint", "S1"}, true, "", 0, ""},
      {"config set still checks the key", {"config", "set", "URL", "x"}, true, "", 1, "unknown config key: URL"},
      {"config set still checks the value", {"config", "set", "board", "B\x80"}, true, "", 1,
       "board_name: the text is not valid UTF-8"},
      {"auth login, new instance",
       {"auth", "login", "--base-url", yt.base_url(), "--instance", "b2"},
       false,
       std::string(FakeYouTrack::kToken) + "\n",
       0,
       "Authenticated as ann (Ann Lee) on " + yt.base_url() + "\nDRY-RUN: would save credentials to instance 'b2' (write " +
           store_path("config-b2.yml") + ")\nDRY-RUN: would set default instance to 'b2' (write " +
           store_path("config.yml") + ")\n"},
      {"auth login, explicit file",
       {"auth", "login", "--base-url", yt.base_url()},
       true,
       std::string(FakeYouTrack::kToken) + "\n",
       0,
       "Authenticated as ann (Ann Lee) on " + yt.base_url() + "\nDRY-RUN: would save credentials to " + config_path() +
           "\n"},
      {"auth login still checks the token",
       {"auth", "login", "--base-url", yt.base_url(), "--instance", "b2"},
       false,
       "perm:wrong\n",
       1,
       "token rejected by " + yt.base_url()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    yt.clear_journal();
    const auto before = home.snapshot();
    std::vector<std::string> args{"--dry-run"};
    if (c.with_config) args.insert(args.end(), {"--config", config_path()});
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = CliRunner().home(home.path()).input(c.input).run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.out));
    }
    EXPECT_TRUE(yt.writes().empty()) << yt.writes()[0].method << " " << yt.writes()[0].target;
    EXPECT_EQ(home.snapshot(), before);
  }
}

}  // namespace
}  // namespace orvane::testing
