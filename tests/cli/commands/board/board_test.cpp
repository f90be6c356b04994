/*
 * Runs the `board` commands against the two-board fake and compares their text, JSON and errors
 * with exact expectations. A command first turns a board name into an id through the list, then
 * reads or changes that board, so tests steer it by replacing the list or a single route. The
 * journal tells whether a refusal came before any request, and writes() whether a dry run or a
 * declined prompt stayed free of changes. Replies and journal entries persist within a test, so
 * loops over cases reset what the previous round may have altered.
 */
#include <gmock/gmock.h>

#include "board_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Used in two ways: as the expected text, and as the mark of those cases in which no request may
// be sent.
constexpr std::string_view kNoBoard =
    "no board specified: name the board (`--board <name>` where the command takes a flag) or set a default with "
    "`config set board <name>`";

TEST_F(BoardTest, ListPrintsTableOrJson) {
  auto table = run({"board", "list"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "+------------+----+\n"
            "| BOARD NAME | ID |\n"
            "+=================+\n"
            "| Team       | b1 |\n"
            "|------------+----|\n"
            "| Ops        | b2 |\n"
            "+------------+----+\n");
  // Comparing the whole vector also pins the number of requests: two boards fit in the first page
  // of 100, so no second page is fetched.
  EXPECT_EQ(targets("GET", "/api/agiles"), std::vector<std::string>{"/api/agiles?fields=id,name&$top=100&$skip=0"});
  EXPECT_EQ(run({"board", "list", "--json", "-q"}).out,
            "[\n  {\n    \"id\": \"b1\",\n    \"name\": \"Team\"\n  },\n  {\n    \"id\": \"b2\",\n    \"name\": "
            "\"Ops\"\n  }\n]\n");

  // An empty list is still a success. The table keeps its header, and JSON gives an empty array.
  yt.collection("/api/agiles", "[]");
  EXPECT_EQ(run({"board", "list"}).out,
            "+------------+----+\n"
            "| BOARD NAME | ID |\n"
            "+=================+\n"
            "+------------+----+\n");
  EXPECT_EQ(run({"board", "list", "--json"}).out, "[]\n");

  // This reply takes the place of the collection's listing. The check covers just the start of the
  // error, as the cause follows it.
  yt.on("GET", "/api/agiles", Reply::error(500));
  auto failed = run({"board", "list"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, StartsWith("Error: fetch agile boards\n"));
}

TEST_F(BoardTest, ShowChoosesTheBoard) {
  // Covers where the name comes from. An argument beats the default, and a blank one such as " \t
  // " counts as absent. Any other argument is taken literally: " Team" keeps its space and is not
  // found.
  struct Case {
    std::string default_board;
    std::vector<std::string> args;
    int status;
    std::string err;  // part of standard error
  } cases[] = {
      {"Team", {"board", "show"}, 0, ""},
      {"Team", {"board", "show", " \t "}, 0, ""},
      {"Ops", {"board", "show", "Team"}, 0, ""},
      {"",
       {"board", "show", " Team"},
       1,
       "read the settings of board ' Team'\n\nCaused by:\n    board ' Team' not found"},
      {"", {"board", "show"}, 1, std::string(kNoBoard)},
      {"", {"board", "delete", "--yes"}, 1, std::string(kNoBoard)},
      {"", {"board", "update", "--name", "X"}, 1, std::string(kNoBoard)},
  };
  for (const auto& c : cases) {
    // Rewrites the config in each round, since the cases differ in their default board.
    default_board(c.default_board);
    yt.clear_journal();
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    // For the successful cases the expected part is empty, which matches any text, so the status
    // and the request count below carry the check.
    EXPECT_THAT(r.err, HasSubstr(c.err));
    if (c.status == 0) {
      // The settings are read once, from b1. In the second case this also shows that the blank
      // name fell back to Team.
      EXPECT_EQ(targets("GET", "/api/agiles/b1").size(), 1u) << c.args.back();
    }
    if (c.err == kNoBoard) {
      // With no name and no default, the command gives up before it contacts the server.
      EXPECT_TRUE(yt.journal().empty());
    }
  }
}

// Drops the "Board:" line and the section headings, which --quiet leaves out.
std::string without_headings(const std::string& report) {
  // Builds the expected quiet report from the full one, so that the long table text is kept in one
  // place.
  std::string out;
  std::size_t at = 0;
  while (at < report.size()) {
    // Takes the line with its newline. The report has to end in a newline: otherwise find()
    // returns npos, adding 1 gives 0, and the scan starts over from the beginning without end.
    std::size_t end = report.find('\n', at) + 1;
    std::string line = report.substr(at, end - at);
    // A heading is a line that ends in a colon and has no space, such as "Projects:". The two
    // headings with a space are listed by hand, and a new one of that kind has to be added.
    // "Column field: State" is not a heading and stays.
    if (!line.starts_with("Board: ") && !(line.ends_with(":\n") && line.find(' ') == std::string::npos) &&
        line != "Colour coding:\n" && line != "Card fields:\n")
      out += line;
    at = end;
  }
  return out;
}

TEST_F(BoardTest, ShowPrintsTheSettingsReport) {
  // The fixture's settings as text. Missing values and empty names become "-", but the empty
  // backlog query stays blank. `disableSprints` is shown inverted, so false reads as "Sprints
  // enabled: yes". Sprint 2 has no isCurrent or archived field and shows "no" for both. The status
  // line joins its parts with semicolons: valid false gives "invalid", hasJobs gives "jobs
  // running", then come the errors and warnings.
  const std::string expected =
      "Board: Team (b1)\n"
      "+-----------------------+--------------------------------------------------------+\n"
      "| SETTING               | VALUE                                                  |\n"
      "+================================================================================+\n"
      "| Name                  | Team                                                   |\n"
      "|-----------------------+--------------------------------------------------------|\n"
      "| Id                    | b1                                                     |\n"
      "|-----------------------+--------------------------------------------------------|\n"
      "| Owner                 | Ann Lee (ann)                                          |\n"
      "|-----------------------+--------------------------------------------------------|\n"
      "| Backlog               | Backlog                                                |\n"
      "|-----------------------+--------------------------------------------------------|\n"
      "| Backlog query         |                                                        |\n"
      "|-----------------------+--------------------------------------------------------|\n"
      "| Orphans at the top    | yes                                                    |\n"
      "|-----------------------+--------------------------------------------------------|\n"
      "| Hide orphans swimlane | -                                                      |\n"
      "|-----------------------+--------------------------------------------------------|\n"
      "| Status                | invalid; jobs running; error: bad field; warning: slow |\n"
      "+-----------------------+--------------------------------------------------------+\n"
      "Projects:\n"
      "+------------+-------+-----+\n"
      "| SHORT NAME | NAME  | ID  |\n"
      "+==========================+\n"
      "| ABC        | Alpha | 0-1 |\n"
      "|------------+-------+-----|\n"
      "| XY         | -     | 0-2 |\n"
      "+------------+-------+-----+\n"
      "Columns:\n"
      "Column field: State\n"
      "+--------+---------+----------+---------+---------+----------------+\n"
      "| COLUMN | ORDINAL | RESOLVED | WIP MIN | WIP MAX | VALUES         |\n"
      "+==================================================================+\n"
      "| Open   | 0       | no       | -       | -       | Open, Reopened |\n"
      "|--------+---------+----------+---------+---------+----------------|\n"
      "| Doing  | 1       | no       | -       | 5       | -              |\n"
      "|--------+---------+----------+---------+---------+----------------|\n"
      "| Done   | 2       | yes      | 1       | 9       | Fixed          |\n"
      "+--------+---------+----------+---------+---------+----------------+\n"
      "Swimlanes:\n"
      "+-------------------+-------------+\n"
      "| SETTING           | VALUE       |\n"
      "+=================================+\n"
      "| Type              | issue-based |\n"
      "|-------------------+-------------|\n"
      "| Enabled           | yes         |\n"
      "|-------------------+-------------|\n"
      "| Field             | Type        |\n"
      "|-------------------+-------------|\n"
      "| Default card type | Task        |\n"
      "+-------------------+-------------+\n"
      "+-------+--------------+\n"
      "| VALUE | PRESENTATION |\n"
      "+======================+\n"
      "| Epic  | -            |\n"
      "+-------+--------------+\n"
      "Sprints:\n"
      "+-------------------------+-------------+\n"
      "| SETTING                 | VALUE       |\n"
      "+=======================================+\n"
      "| Sprints enabled         | yes         |\n"
      "|-------------------------+-------------|\n"
      "| Explicit sprint         | yes         |\n"
      "|-------------------------+-------------|\n"
      "| Explicit query          | #Unresolved |\n"
      "|-------------------------+-------------|\n"
      "| Card on several sprints | no          |\n"
      "|-------------------------+-------------|\n"
      "| Hide subtasks of cards  | yes         |\n"
      "|-------------------------+-------------|\n"
      "| Default sprint          | Sprint 1    |\n"
      "|-------------------------+-------------|\n"
      "| Sprint sync field       | -           |\n"
      "+-------------------------+-------------+\n"
      "+----------+------------+------------+---------+----------+\n"
      "| SPRINT   | START      | FINISH     | CURRENT | ARCHIVED |\n"
      "+=========================================================+\n"
      "| Sprint 1 | 2024-01-08 | 2024-01-22 | yes     | no       |\n"
      "|----------+------------+------------+---------+----------|\n"
      "| Sprint 2 | -          | -          | no      | no       |\n"
      "+----------+------------+------------+---------+----------+\n"
      "Estimation:\n"
      "+---------------------------+------------+\n"
      "| SETTING                   | VALUE      |\n"
      "+========================================+\n"
      "| Estimation field          | Estimation |\n"
      "|---------------------------+------------|\n"
      "| Original estimation field | -          |\n"
      "+---------------------------+------------+\n"
      "Colour coding:\n"
      "+---------+---------------+\n"
      "| SETTING | VALUE         |\n"
      "+=========================+\n"
      "| Type    | project-based |\n"
      "+---------+---------------+\n"
      "+---------+------------+------------+\n"
      "| PROJECT | BACKGROUND | FOREGROUND |\n"
      "+===================================+\n"
      "| ABC     | #fff       | -          |\n"
      "|---------+------------+------------|\n"
      "| -       | -          | -          |\n"
      "+---------+------------+------------+\n"
      "Card fields:\n"
      "+----------+--------------+\n"
      "| FIELD    | PRESENTATION |\n"
      "+=========================+\n"
      "| Priority | Priority     |\n"
      "|----------+--------------|\n"
      "| -        | -            |\n"
      "+----------+--------------+\n"
      "Permissions:\n"
      "+---------------+---------------------------+\n"
      "| SETTING       | VALUE                     |\n"
      "+===========================================+\n"
      "| Visible for   | the projects on the board |\n"
      "|---------------+---------------------------|\n"
      "| Updateable by | Leads                     |\n"
      "+---------------+---------------------------+\n";
  auto r = run({"board", "show", "Team"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  // Quiet removes the headings but keeps the tables, as the report is the result the user asked
  // for.
  EXPECT_EQ(run({"board", "show", "Team", "--quiet"}).out, without_headings(expected));

  // JSON output ignores -q. The sprints come from their own route and appear inside the board
  // object.
  auto json = run({"board", "show", "Team", "--json", "-q"});
  EXPECT_THAT(json.out, StartsWith("{\n  \"id\": \"b1\",\n  \"name\": \"Team\",\n  \"owner\": {\n"));
  EXPECT_THAT(json.out, HasSubstr("\"sprints\": [\n    {\n      \"id\": \"sp1\",\n      \"name\": \"Sprint 1\",\n"));
  EXPECT_THAT(json.out, HasSubstr("\"status\": {"));
}

TEST_F(BoardTest, CreateDryRunResolvesButSendsNothing) {
  // " New " is trimmed, and the projects are given once by short name and once by name. ABC
  // resolves to 0-1 and Xylo to 0-2, while the resolved line shows the short names ABC and XY.
  auto text =
      run({"--dry-run", "board", "create", " New ", "--project", "ABC", "--project", "Xylo", "--template", "scrum"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "DRY-RUN: would send POST /api/agiles?template=scrum\n"
            "payload: {\"name\":\"New\",\"owner\":{\"id\":\"1-1\"},\"projects\":[{\"id\":\"0-1\"},{\"id\":\"0-2\"}]}\n"
            "resolved: {\"owner\":\"ann\",\"owner_id\":\"1-1\",\"projects\":[\"ABC\",\"XY\"],\"project_ids\":[\"0-1\","
            "\"0-2\"],\"template\":\"scrum\"}\n");

  // Without --template the endpoint has no query and the resolved template is null.
  auto json = run({"--dry-run", "-q", "board", "create", "New", "--project", "ABC", "--json"});
  EXPECT_EQ(json.out, R"({
  "board": "New",
  "action": "create",
  "dry_run": true,
  "endpoint": "POST /api/agiles",
  "payload": {
    "name": "New",
    "owner": {
      "id": "1-1"
    },
    "projects": [
      {
        "id": "0-1"
      }
    ]
  },
  "resolved": {
    "owner": "ann",
    "owner_id": "1-1",
    "projects": [
      "ABC"
    ],
    "project_ids": [
      "0-1"
    ],
    "template": null
  }
}
)");
  // In text form the plan counts as a status message, so -q leaves nothing; the JSON plan above
  // was printed in spite of it.
  EXPECT_EQ(run({"--dry-run", "-q", "board", "create", "New", "--project", "ABC"}).out, "");

  // The plan's reads still refuse what the real command would.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"--dry-run", "board", "create", "Team", "--project", "ABC"},
       "Error: create board 'Team'\n\nCaused by:\n    board 'Team' already exists (b1)\n"},
      {{"--dry-run", "board", "create", "New", "--project", "NOPE"}, "project 'NOPE' not found"},
      {{"board", "create", "  ", "--project", "ABC"}, "board name is required"},
  };
  // The first two refusals need reads from the server even in a dry run. The blank name is tried
  // without --dry-run, so the closing check on writes matters most for that row.
  for (const auto& c : refused) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  // The journal is not cleared in this test, so this covers the commands from the top down.
  EXPECT_TRUE(writes().empty());
}

TEST_F(BoardTest, CreateSendsAndPrintsTheBoardReadBack) {
  // A canned reply that does not add Team to the collection, which lets the same create run again
  // further down without meeting a duplicate.
  yt.on("POST", "/api/agiles", Reply::json(R"({"id":"b1","name":"Team"})"));
  // Team has to leave the list, or the create would be refused as already existing. The read back
  // still works because b1 has its own fixed route.
  yt.collection("/api/agiles", R"([{"id":"b2","name":"Ops"}])");
  auto r = run({"board", "create", "Team", "--project", "ABC", "--template", "kanban"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("Created board Team (b1).\nBoard: Team (b1)\n+---"));
  EXPECT_THAT(r.out, HasSubstr("\nPermissions:\n"));
  // The real request asks for the id and name, a query part that the dry run's endpoint leaves
  // out. The template travels in the query too, not in the body checked next.
  ASSERT_EQ(writes(), std::vector<std::string>{"POST /api/agiles?fields=id,name&template=kanban"});
  EXPECT_EQ(yt.requests("POST", "/api/agiles")[0].body,
            R"({"name":"Team","owner":{"id":"1-1"},"projects":[{"id":"0-1"}]})");

  // Quiet drops both the "Created" line and the "Board:" heading, so the output opens with the
  // first table.
  auto quiet = run({"-q", "board", "create", "Team", "--project", "ABC"});
  EXPECT_THAT(quiet.out, StartsWith("+---"));
  EXPECT_THAT(quiet.out, Not(HasSubstr("Created board")));
  auto json = run({"board", "create", "Team", "--project", "ABC", "--json"});
  EXPECT_THAT(json.out, StartsWith("{\n  \"id\": \"b1\",\n  \"name\": \"Team\",\n"));
  EXPECT_THAT(json.out, Not(HasSubstr("Created")));

  // A 403 is turned into a message that names the missing permission instead of the bare HTTP
  // status.
  yt.on("POST", "/api/agiles", Reply::error(403));
  auto denied = run({"board", "create", "Team", "--project", "ABC"});
  EXPECT_EQ(denied.status, 1);
  EXPECT_THAT(denied.err,
              HasSubstr("create board 'Team'\n\nCaused by:\n    permission denied: creating board 'Team' requires the "
                        "'Update Project' permission for your YouTrack account"));
}

// The answer is trimmed and its case ignored, so "  YES " and "y" delete. A "no", an empty line
// and the end of input decline, and declining still exits with 0.
TEST_F(BoardTest, DeleteAsksFirst) {
  struct Case {
    std::string input;
    bool deletes;
  } cases[] = {{"  YES \n", true}, {"y\n", true}, {"no\n", false}, {"\n", false}, {"", false}};
  for (const auto& c : cases) {
    // Puts Team back, since a round that answered yes has deleted it from the collection.
    yt.collection("/api/agiles", R"([{"id":"b1","name":"Team"},{"id":"b2","name":"Ops"}])");
    yt.clear_journal();
    auto r = run_with_input(c.input, {"board", "delete", "Team"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string question = "Delete board Team and its sprints? [y/N] ";
    // The question goes to standard output, directly followed by the result because the answer is
    // not echoed.
    EXPECT_EQ(r.out, question + (c.deletes ? "Deleted board Team (b1).\n" : "Aborted.\n")) << c.input;
    EXPECT_EQ(writes(), c.deletes ? std::vector<std::string>{"DELETE /api/agiles/b1"} : std::vector<std::string>{});
  }
  // "Aborted." is not a status line: --quiet keeps it.
  EXPECT_EQ(run_with_input("n\n", {"-q", "board", "delete", "Ops"}).out,
            "Delete board Ops and its sprints? [y/N] Aborted.\n");
}

TEST_F(BoardTest, DeleteWithoutPrompt) {
  auto refused = run({"board", "delete", "Team", "--json"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("`board delete --json` requires --yes: there is nobody to prompt"));
  // The refusal comes before the board is even looked up.
  EXPECT_TRUE(yt.journal().empty());

  // The JSON result is printed despite -q, whereas the text form below prints nothing.
  auto json = run({"-q", "board", "delete", "Team", "--json", "--yes"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, R"({
  "board": "Team",
  "action": "delete",
  "id": "b1",
  "dry_run": false,
  "ok": true
}
)");
  EXPECT_EQ(run({"-q", "board", "delete", "Ops", "--yes"}).out, "");
  // Team went with the JSON call and Ops with the quiet one, so an empty collection proves that
  // both deletes took effect.
  EXPECT_EQ(yt.items("/api/agiles"), "[]");
}

TEST_F(BoardTest, DeleteDryRun) {
  auto text = run({"--dry-run", "board", "delete", "Team"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "DRY-RUN: would send DELETE /api/agiles/b1\n");
  // A dry run with --json needs no --yes, as there is nothing to confirm. The payload is null
  // because a DELETE has no body.
  auto json = run({"--dry-run", "board", "delete", "Team", "--json"});
  EXPECT_EQ(json.out, R"({
  "board": "Team",
  "action": "delete",
  "dry_run": true,
  "endpoint": "DELETE /api/agiles/b1",
  "payload": null
}
)");
  // The name is still looked up, so a plan for an unknown board fails as the real command would.
  auto missing = run({"--dry-run", "board", "delete", "Gone"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("delete board 'Gone'\n\nCaused by:\n    board 'Gone' not found"));
  EXPECT_TRUE(writes().empty());
}

TEST_F(BoardTest, DeleteThatDidNotApplyFails) {
  // The fake accepts the DELETE but keeps the board. The command finds out by looking for the
  // board again afterwards, and reports failure instead of trusting the successful reply.
  yt.ignore_writes("/api/agiles");
  auto r = run({"board", "delete", "Team", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("delete board 'Team'\n\nCaused by:\n    board 'Team' (b1) still exists after the "
                               "delete; the server accepted the request without applying it"));
}

}  // namespace
}  // namespace orvane::testing
