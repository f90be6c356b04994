/*
 * Tests the sprint commands at two levels. The fixture tests run whole command lines against a
 * fake server with two boards, and check both what is printed and which POST requests went out,
 * since a refused command must not write. The grammar tests stop after parsing and look at the
 * argument records, which separates what the parser rejects with status 2 from what a command
 * rejects later with status 1. Board and sprint names are resolved to ids by reading from the
 * server before a write is sent.
 */
#include "cli/commands/sprint/sprint.h"

#include <gmock/gmock.h>

#include "../fixture.h"
#include "../parse_helper.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

class SprintTest : public CommandTest {
 protected:
  SprintTest() {
    // `board_name` makes Team the board for command lines without --board. NoBoardAnywhere
    // overwrites this file to take that default away.
    home.write("orvane.yml",
               fmt::format("url: {}\ntoken: {}\nboard_name: Team\n", yt.base_url(), FakeYouTrack::kToken));
    yt.collection("/api/agiles", R"([{"id":"b1","name":"Team"},{"id":"b2","name":"Empty"}])");
    // Sprint 7 has dates but is not current, and Sprint 8 is current but has no dates, so the pair
    // covers both list markers and the null dates in JSON.
    yt.collection("/api/agiles/b1/sprints", R"([
      {"id":"s1","name":"Sprint 7","isCurrent":false,"start":1704672000000,"finish":1705881600000},
      {"id":"s2","name":"Sprint 8","isCurrent":true}])");
    yt.collection("/api/agiles/b2/sprints", "[]");
  }

  // Gives the recorded writes in order as "target body". Reads are left out, so a test can compare
  // the complete list of writes whatever lookups came before them.
  std::vector<std::string> posts() const {
    std::vector<std::string> out;
    for (const auto& r : yt.journal())
      if (r.method == "POST") out.push_back(r.target + " " + r.body);
    return out;
  }
};

TEST_F(SprintTest, ListAndCurrent) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"sprint", "list"}, "Sprints in board 'Team':\n  Sprint 7\n* Sprint 8 [current]\n"},
      {{"sprint", "list", "--board", "Empty"}, "Sprints in board 'Empty':\n"},
      {{"sprint", "list", "--board", "Empty", "--json"}, "[]\n"},
      {{"sprint", "current", "-q"}, "Current sprint for board 'Team': Sprint 8\n"},
      {{"sprint", "current", "--board", "Empty"}, "No sprints found for board 'Empty'.\n"},
      {{"sprint", "current", "--board", "Empty", "--json"}, "null\n"},
      {{"sprint", "current", "--json"},
       "{\n  \"id\": \"s2\",\n  \"name\": \"Sprint 8\",\n  \"isCurrent\": true,\n  \"start\": null,\n  \"finish\": "
       "null,\n  \"archived\": false\n}\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(targets("GET", "/api/agiles/b1/sprints")[0],
            "/api/agiles/b1/sprints?fields=id,name,isCurrent,start,finish&$top=100&$skip=0");

  // Board names match by exact case: "team" does not find "Team".
  auto missing = run({"sprint", "list", "--board", "team"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Error: list sprints\n\nCaused by:\n    board 'team' not found\n"));
}

TEST_F(SprintTest, NoBoardAnywhere) {
  // With no default and no --board, the commands must give up before the first request, which the
  // empty journal confirms at the end.
  home.write("orvane.yml", fmt::format("url: {}\ntoken: {}\n", yt.base_url(), FakeYouTrack::kToken));
  for (auto args : {std::vector<std::string>{"sprint", "list"}, std::vector<std::string>{"sprint", "current"},
                    std::vector<std::string>{"sprint", "create", "--name", "S"},
                    std::vector<std::string>{"sprint", "update", "S", "--name", "T"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: no board specified: name the board"));
  }
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(SprintTest, CreateWritesAndReportsEvenWhenQuiet) {
  // --quiet changes nothing of what create does (a dry run is in the dry-run table).
  auto r = run({"-q", "sprint", "create", "--name", " Sprint 9 ", "--start", "2024-01-08", "--finish", "2024-01-22"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Created sprint ' Sprint 9 ' on board 'Team'.\n");
  // Dates are sent as milliseconds at midnight UTC: 2024-01-08 is day 19730 since 1970, and 19730
  // * 86400000 = 1704672000000. The spaces around the name are kept, both here and in the message.
  EXPECT_EQ(posts(), std::vector<std::string>{"/api/agiles/b1/sprints?fields=id,name,isCurrent,start,finish,archived "
                                              R"({"name":" Sprint 9 ","start":1704672000000,"finish":1705881600000})"});

  auto json = run({"sprint", "create", "--name", "S10", "--board", "Team", "--json"});
  EXPECT_EQ(json.out,
            "{\n  \"id\": \"fake-2\",\n  \"name\": \"S10\",\n  \"isCurrent\": false,\n  \"start\": null,\n"
            "  \"finish\": null,\n  \"archived\": false\n}\n");
}

TEST_F(SprintTest, RefusalsSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // True if the refusal depends on a lookup, so that GET requests are expected first. Bad dates,
    // a blank name and an update without changes are refused before anything is read. 2024-02-30
    // has the right form but is no calendar day, so it is refused too.
    bool reads;
  } cases[] = {
      {{"sprint", "create", "--name", "S", "--start", "2024/01/08"},
       "Error: --start\n\nCaused by:\n    expected YYYY-MM-DD, got `2024/01/08`\n",
       false},
      {{"sprint", "create", "--name", "S", "--finish", "2024-02-30"}, "Error: --finish\n", false},
      {{"sprint", "create", "--name", " \t"},
       "Error: create sprint\n\nCaused by:\n    sprint name is required\n",
       false},
      {{"sprint", "update", "Sprint 7"},
       "Error: update sprint\n\nCaused by:\n    nothing to update: pass at least one of --name, --start, --finish\n",
       false},
      {{"sprint", "update", "sprint 7", "--name", "X"},
       "Error: update sprint\n\nCaused by:\n    sprint 'sprint 7' not found on board 'Team'\n",
       true},
      {{"sprint", "create", "--name", "S", "--board", "Nope"},
       "create sprint\n\nCaused by:\n    board 'Nope' not found",
       true},
  };
  for (const auto& c : cases) {
    // The journal spans the whole test. Without this, the reads of one case would count for the
    // next.
    yt.clear_journal();
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(yt.journal().empty(), !c.reads) << c.err;
    EXPECT_TRUE(posts().empty());
  }
}

TEST_F(SprintTest, UpdateSendsOnlyWhatIsGiven) {
  auto r = run({"sprint", "update", "Sprint 7", "--name", "", "--finish", "2024-06-30"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updated sprint '' on board 'Team'.\n");
  // The name "Sprint 7" was resolved to id s1. An empty --name counts as given and is sent,
  // although create refuses a blank name, while `start` was not given and is absent from the body
  // rather than null.
  EXPECT_EQ(posts(), std::vector<std::string>{"/api/agiles/b1/sprints/s1?fields=id,name,isCurrent,start,finish,"
                                              R"(archived {"name":"","finish":1719705600000})"});

  yt.on("POST", "/api/agiles/{board}/sprints/{sprint}", Reply::error(500));
  auto failed = run({"sprint", "update", "Sprint 8", "--start", "2024-01-01"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: update sprint\n\nCaused by:\n    HTTP 500 from "));
  EXPECT_EQ(yt.requests("POST", "/api/agiles/b1/sprints/s2").size(), 1u);  // never retried
}

TEST(SprintGrammarTest, CommandLines) {
  // In order: no subcommand, no --name, no sprint to update, one positional too many, an option
  // without its value, and an unknown subcommand.
  for (const auto& line : std::vector<std::vector<std::string>>{{"sprint"},
                                                                {"sprint", "create", "--board", "Team"},
                                                                {"sprint", "update", "--name", "S 13"},
                                                                {"sprint", "update", "A", "B"},
                                                                {"sprint", "list", "--board"},
                                                                {"sprint", "delete"}}) {
    auto parsed = parse_line(line);
    ASSERT_FALSE(parsed.has_value()) << ::testing::PrintToString(line);
    EXPECT_EQ(parsed.error(), 2);
  }
  auto current = std::get<cli::SprintCurrentArgs>(
      *family_record<cli::SprintCommands>({"sprint", "current", "--board", "Team", "--json"}));
  EXPECT_EQ(current.board, "Team");
  EXPECT_TRUE(current.json);
  auto list = std::get<cli::SprintListArgs>(*family_record<cli::SprintCommands>({"sprint", "list"}));
  EXPECT_FALSE(list.board || list.json);

  // The parser keeps dates as plain text, so month 13 passes here. Dates are checked when the
  // command runs.
  auto create = std::get<cli::SprintCreateArgs>(
      *family_record<cli::SprintCommands>({"sprint", "create", "--name", "Sprint 12", "--start", "2024-13-01"}));
  EXPECT_EQ(create.name, "Sprint 12");
  EXPECT_EQ(create.start, "2024-13-01");
  EXPECT_FALSE(create.board || create.finish);

  // Options may stand before or after the sprint name, and a value may follow as the next word or
  // after "=".
  auto update = std::get<cli::SprintUpdateArgs>(*family_record<cli::SprintCommands>(
      {"sprint", "update", "--json", "Sprint 12", "--name", "Sprint 13", "--finish=2024-06-30"}));
  EXPECT_EQ(update.sprint, "Sprint 12");
  EXPECT_EQ(update.name, "Sprint 13");
  EXPECT_EQ(update.finish, "2024-06-30");
  EXPECT_FALSE(update.board || update.start);
  EXPECT_TRUE(update.json);
  // After "--" a word is positional even with a leading dash. The line also parses without a field
  // to change; refusing that is left to the command.
  EXPECT_EQ(
      std::get<cli::SprintUpdateArgs>(*family_record<cli::SprintCommands>({"sprint", "update", "--", "-x"})).sprint,
      "-x");
}

}  // namespace
}  // namespace orvane::testing
