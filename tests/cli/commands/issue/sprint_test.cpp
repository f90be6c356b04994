/*
 * Runs the issue sprint commands against a fake YouTrack server and checks their exit status,
 * their exact output and the requests they cause. The fixture serves five boards, with sprint
 * lists for three of them, and accepts posted commands. Tests for set write a config file first,
 * run the command, then read the posted bodies back from the server's journal, which keeps growing
 * between runs unless it is cleared. A route registered again inside a test takes the place of the
 * earlier answer for the runs that follow.
 */
#include <gmock/gmock.h>

#include "../fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

class IssueSprintTest : public CommandTest {
 protected:
  // Each board serves one way of resolving a name: b1 the plain case, b2 a name with blanks around
  // it, b3 and b4 a name shared by two boards, and b5 a board without sprints.
  IssueSprintTest() {
    yt.collection("/api/agiles", R"([{"id":"b1","name":"Team Board"},{"id":"b2","name":" Spaced "},
                                      {"id":"b3","name":"Twin"},{"id":"b4","name":"Twin"},{"id":"b5","name":"Empty"}])");
    // No sprint is flagged current or encloses today: the highest trailing number wins.
    const std::string sprints = R"([{"id":"s9","name":"Sprint 9"},{"id":"s10","name":"Sprint 10"}])";
    yt.collection("/api/agiles/b1/sprints", sprints);
    yt.collection("/api/agiles/b2/sprints", sprints);
    yt.collection("/api/agiles/b5/sprints", "[]");
    yt.on("POST", "/api/commands", Reply::json(""));
  }

  // The extra text lands at the top level of the YAML after url and token, so it must be whole
  // lines such as "board_name: Team Board\n"; an empty string leaves both the board and the sprint
  // unset.
  void configure(std::string extra) {
    home.write("orvane.yml", fmt::format("url: {}\ntoken: {}\n{}", yt.base_url(), FakeYouTrack::kToken, extra));
  }

  // Returns the bodies in the order they were posted, so an empty result shows that no write
  // reached the server.
  std::vector<std::string> commands_sent() const {
    std::vector<std::string> out;
    for (const auto& r : yt.requests("POST", "/api/commands")) out.push_back(r.body);
    return out;
  }
};

TEST_F(IssueSprintTest, ShowMarksCurrentSprintsInEveryForm) {
  yt.on("GET", "/api/issues/{id}/sprints",
        Reply::json(R"([{"id":"s1","name":"One","isCurrent":true},{"id":"s2","name":"Two","start":5},
                        {"id":"s3","name":"Three","isCurrent":true,"archived":true}])"));
  // Showing sprints only reads, so neither -q nor --dry-run may change what is printed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"issue", "sprint", "show", "ABC-1"},
                                               {"-q", "--dry-run", "issue", "sprint", "show", "ABC-1"}}) {
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Sprints for issue 'ABC-1':\n* One [current]\n  Two\n* Three [current]\n");
  }
  EXPECT_EQ(targets("GET", "/api/issues/ABC-1/sprints").front(),
            "/api/issues/ABC-1/sprints?fields=id,name,isCurrent,start,finish,archived&$top=100&$skip=0");
  // Sprint Two arrives without isCurrent, finish and archived; the JSON still carries them, as
  // false, null and false, so consumers find the same members on it as on a full sprint.
  auto json = run({"issue", "sprint", "show", "ABC-1", "--json"});
  EXPECT_THAT(json.out, HasSubstr("  {\n    \"id\": \"s2\",\n    \"name\": \"Two\",\n    \"isCurrent\": false,\n"
                                  "    \"start\": 5,\n    \"finish\": null,\n    \"archived\": false\n  },\n"));

  yt.on("GET", "/api/issues/{id}/sprints", Reply::json("[]"));
  EXPECT_EQ(run({"issue", "sprint", "show", "ABC-1"}).out, "Sprints for issue 'ABC-1':\n  (none)\n");
  // Even with -q the JSON is printed, and an empty list is a bare array without the "(none)" line.
  EXPECT_EQ(run({"-q", "issue", "sprint", "show", "ABC-1", "--json"}).out, "[]\n");

  yt.on("GET", "/api/issues/{id}/sprints", Reply::error(404));
  auto failed = run({"issue", "sprint", "show", "NOPE-1"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: list issue sprints\n\nCaused by:\n    HTTP 404 from "));
}

TEST_F(IssueSprintTest, SetPicksBoardAndSprintFromOptionsConfigOrTheBoard) {
  // A blank --board or --sprint counts as not given, so the second case falls back to the config.
  // With no sprint from either source the board decides: Sprint 10 beats Sprint 9 because 10 > 9
  // as numbers, although "9" sorts after "10" as text. Braces inside a sprint name go into the
  // command as typed, giving {S {1}}.
  struct Case {
    std::string config;
    std::vector<std::string> options;
    std::string command;  // sent for ABC-1 and ABC-2
    std::string line;
  } cases[] = {
      {"", {"--board", "Team Board", "--sprint", "S {1}"}, "Board {Team Board} {S {1}}",
       "Sprint updated for ABC-1, ABC-2 -> S {1} (Team Board).\n"},
      {"board_name: Team Board\ndefault_sprint: Configured\n", {"--board", "  ", "--sprint", ""},
       "Board {Team Board} {Configured}", "Sprint updated for ABC-1, ABC-2 -> Configured (Team Board).\n"},
      {"board_name: Team Board\n", {}, "Board {Team Board} {Sprint 10}",
       "Sprint updated for ABC-1, ABC-2 -> Sprint 10 (Team Board).\n"},
      // Blanks around a given name are kept: in the board lookup, the command and the line.
      {"", {"--board", " Spaced "}, "Board { Spaced } {Sprint 10}",
       "Sprint updated for ABC-1, ABC-2 -> Sprint 10 ( Spaced ).\n"},
  };
  for (const auto& c : cases) {
    configure(c.config);
    // Without this the commands of earlier cases would still be counted in the comparison below.
    yt.clear_journal();
    std::vector<std::string> args = {"issue", "sprint", "set", "ABC-1", "ABC-2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    // Both issues travel in one command, not one each. The doubled braces are fmt escapes for
    // single ones; braces in c.command need none because it is an argument, not the format.
    EXPECT_EQ(commands_sent(), std::vector<std::string>{fmt::format(
                                   R"({{"query":"{}","issues":[{{"idReadable":"ABC-1"}},{{"idReadable":"ABC-2"}}]}})",
                                   c.command)});
  }
}

TEST_F(IssueSprintTest, SetReportsDryRunQuietAndJson) {
  configure("board_name: Team Board\n");
  auto dry = run({"--dry-run", "issue", "sprint", "set", "ABC-1", "ABC-2"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "DRY-RUN: would move ABC-1, ABC-2 to sprint Sprint 10 on board Team Board.\n");
  // The board's sprints are read even in a dry run; nothing is posted.
  EXPECT_EQ(yt.requests("GET", "/api/agiles/b1/sprints").size(), 1u);
  EXPECT_EQ(run({"--dry-run", "-q", "issue", "sprint", "set", "ABC-1"}).out, "");
  auto json = run({"--dry-run", "-q", "issue", "sprint", "set", "ABC-1", "--sprint", "S1", "--json"});
  EXPECT_EQ(json.out, "{\n  \"issues\": [\n    \"ABC-1\"\n  ],\n  \"action\": \"sprint-set\",\n"
                      "  \"board\": \"Team Board\",\n  \"sprint\": \"S1\",\n  \"dry_run\": true,\n  \"ok\": true\n}\n");
  // Covers all three dry runs above, including the one that names its sprint.
  EXPECT_TRUE(commands_sent().empty());

  // Quiet silences only the text; the command is still posted and is one of the two counted at the
  // end.
  EXPECT_EQ(run({"-q", "issue", "sprint", "set", "ABC-1", "--sprint", "S1"}).out, "");
  EXPECT_THAT(run({"issue", "sprint", "set", "ABC-1", "--sprint", "S1", "--json"}).out,
              HasSubstr("\"dry_run\": false,\n  \"ok\": true\n}\n"));
  EXPECT_EQ(commands_sent().size(), 2u);
}

TEST_F(IssueSprintTest, SetFailures) {
  // Only the last case gets as far as this reply. The others stop earlier, and the two with
  // --dry-run show that board and sprint lookup can fail there too.
  yt.on("POST", "/api/commands", Reply::error(400));
  struct Case {
    std::string config;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"", {"issue", "sprint", "set", "ABC-1"},
       "Error: no board specified: pass --board <name> or set `config set board <name>`\n"},
      {"", {"--dry-run", "issue", "sprint", "set", "ABC-1", "--board", "Nope"},
       "Error: list sprints\n\nCaused by:\n    board 'Nope' not found\n"},
      {"", {"issue", "sprint", "set", "ABC-1", "--board", "Twin"},
       "Error: list sprints\n\nCaused by:\n    board 'Twin' is ambiguous: 2 candidates share that name (b3, b4); "
       "this command will not guess which one you mean\n"},
      {"", {"--dry-run", "issue", "sprint", "set", "ABC-1", "--board", "Empty"},
       "Error: could not determine current sprint for board 'Empty' (no sprints found); pass --sprint <name>\n"},
      {"board_name: \"   \"\n", {"issue", "sprint", "set", "ABC-1", "--sprint", "S1"},
       "Error: apply sprint to issues\n\nCaused by:\n    board name is required\n"},
      {"", {"issue", "sprint", "set", "ABC-1", "--board", "Team Board", "--sprint", "S1"},
       "Error: apply sprint to issues\n\nCaused by:\n    HTTP 400 from "},
  };
  for (const auto& c : cases) {
    configure(c.config);
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    // Only the beginning is compared, because the last expected text stops before the address that
    // follows "from ".
    EXPECT_THAT(r.err, ::testing::StartsWith(c.err));
  }
  // The checks of the write are skipped by a dry run: a blank configured board is shown as it is.
  configure("board_name: \"   \"\n");
  EXPECT_EQ(run({"--dry-run", "issue", "sprint", "set", "ABC-1", "--sprint", "S1"}).out,
            "DRY-RUN: would move ABC-1 to sprint S1 on board    .\n");
}

}  // namespace
}  // namespace orvane::testing
