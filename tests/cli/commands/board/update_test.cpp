/*
 * Runs the board update command against a stub server and checks which requests it sends, in what
 * order and with what bodies. Limits are parsed first, then the board is read to resolve its name
 * and columns, then come the writes, and a final read supplies the report. A dry run stops before
 * the writes and prints them instead. Tests that issue several commands clear the server's journal
 * between them wherever they look at the requests of one run.
 */
#include <gmock/gmock.h>

#include "board_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds replies for the two write endpoints. Both answer with an empty object, so board details in
// a report have to come from reads and not from the reply to a write.
class BoardUpdateTest : public BoardTest {
 protected:
  BoardUpdateTest() {
    yt.on("POST", "/api/agiles/{id}", Reply::json("{}"));
    yt.on("POST", "/api/agiles/{id}/columnSettings/columns/{column}", Reply::json("{}"));
  }
};

// These failures exit with 1, unlike usage errors, which exit with 2. A malformed limit fails
// before any request, even when an earlier one is valid, as with "Doing=:5" followed by
// "Done=1:x". An unknown column, or no flags at all, is reported only after the board has been
// read.
TEST_F(BoardUpdateTest, RefusesBeforeWriting) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    bool reads;  // whether the board was read first
  } cases[] = {
      {{"board", "update", "Team"},
       "Error: update board 'Team'\n\nCaused by:\n    nothing to update: pass at least one setting flag\n",
       true},
      {{"board", "update", "Team", "--wip", "Doing"},
       "Error: invalid --wip value: expected <COLUMN>=<MIN>:<MAX>, got 'Doing' (no '=' separator)\n",
       false},
      {{"board", "update", "Team", "--wip", "Doing=:5", "--wip", "Done=1:x"},
       "Error: invalid --wip value: maximum limit 'x' in 'Done=1:x' is not a whole number\n",
       false},
      {{"board", "update", "Team", "--wip", "Nope=1:2"},
       "column 'Nope' not found on board 'Team'; columns: Open, Doing, Done",
       true},
  };
  for (const auto& c : cases) {
    // The server is shared by the cases, so without this the reads of one case would count against
    // the next.
    yt.clear_journal();
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(yt.journal().empty(), !c.reads) << c.err;
    EXPECT_TRUE(writes().empty());
  }
}

TEST_F(BoardUpdateTest, WipOnlySendsColumnWritesThenReadsBack) {
  // An empty side of the colon means no limit on that side, so "Doing=:5" sends a null min and a
  // max of 5. Spaces around the column name and the numbers are ignored: " Done = 1 : " still
  // finds column c3.
  auto r = run({"board", "update", "Team", "--wip", "Doing=:5", "--wip", " Done = 1 : "});
  ASSERT_EQ(r.status, 0) << r.err;
  // No write goes to the board itself, because no board setting was passed.
  EXPECT_EQ(writes(), (std::vector<std::string>{"POST /api/agiles/b1/columnSettings/columns/c2",
                                                "POST /api/agiles/b1/columnSettings/columns/c3"}));
  const auto posts = yt.requests("POST", "/api/agiles/b1/columnSettings/columns/c2");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"wipLimit":{"min":null,"max":5}})");
  // The read-back follows the writes.
  const auto journal = yt.journal();
  EXPECT_EQ(journal.back().path, "/api/agiles/b1/sprints");
  EXPECT_THAT(r.out, StartsWith("Updated board Team (b1).\nBoard: Team (b1)\n"));
}

TEST_F(BoardUpdateTest, SettingsGoToTheBoard) {
  auto r = run({"-q", "board", "update", "Team", "--name", "Crew", "--sprints", "disabled", "--explicit-sprints",
                "false", "--no-swimlanes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(writes(), std::vector<std::string>{"POST /api/agiles/b1"});
  // Only the settings given are sent. --no-swimlanes becomes an explicit null, which differs from
  // leaving the key out, and the two sprint flags share one object, with "disabled" turned into
  // disableSprints true.
  EXPECT_EQ(yt.requests("POST", "/api/agiles/b1")[0].body,
            R"({"name":"Crew","swimlaneSettings":null,"sprintsSettings":{"disableSprints":true,"isExplicit":false}})");
  EXPECT_THAT(r.out, StartsWith("+---"));  // the report without the status line and headings
  EXPECT_THAT(r.out, Not(HasSubstr("Projects:")));

  // Clearing the journal makes index 0 below refer to this run and not to the previous write to
  // the same path.
  yt.clear_journal();
  run({"board", "update", "Team", "--sprints", "enabled"});
  EXPECT_EQ(yt.requests("POST", "/api/agiles/b1")[0].body, R"({"sprintsSettings":{"disableSprints":false}})");

  yt.clear_journal();
  auto json = run({"board", "update", "Team", "--name", "Crew", "--json"});
  EXPECT_THAT(json.out, StartsWith("{\n  \"id\": \"b1\",\n"));
  EXPECT_THAT(json.out, Not(HasSubstr("Updated board")));

  // Registering the route again replaces the success reply from the constructor, so the column
  // write is now denied and the error has to name the column, the board and the permission.
  yt.on("POST", "/api/agiles/{id}/columnSettings/columns/{column}", Reply::error(403));
  auto denied = run({"board", "update", "Team", "--wip", "Doing=1:2"});
  EXPECT_EQ(denied.status, 1);
  EXPECT_THAT(denied.err, HasSubstr("update board 'Team'\n\nCaused by:\n    permission denied: setting the WIP limit "
                                    "of column 'Doing' on board 'Team' requires the 'Update Project' permission"));
}

// The board write comes first, followed by column writes in the order of the flags, so Doing (c2)
// precedes Open (c1). The first write carries the resolved part; in JSON the rest go under
// extra_writes, a key left out when there is just one write. "Doing=:" has neither limit and sends
// a null wipLimit instead of an object with two nulls.
TEST_F(BoardUpdateTest, DryRunPreviewsTheWrites) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"board", "update", "Team", "--wip", "Doing=:5"},
       "DRY-RUN: would send POST /api/agiles/b1/columnSettings/columns/c2\n"
       "payload: {\"wipLimit\":{\"min\":null,\"max\":5}}\n"
       "resolved: {}\n"},
      {{"board", "update", "Team", "--name", "Crew", "--wip", "Doing=:", "--wip", "Done=1:2"},
       "DRY-RUN: would send POST /api/agiles/b1\n"
       "payload: {\"name\":\"Crew\"}\n"
       "resolved: {}\n"
       "DRY-RUN: would send POST /api/agiles/b1/columnSettings/columns/c2\n"
       "payload: {\"wipLimit\":null}\n"
       "DRY-RUN: would send POST /api/agiles/b1/columnSettings/columns/c3\n"
       "payload: {\"wipLimit\":{\"min\":1,\"max\":2}}\n"},
      {{"board", "update", "Team", "--wip", "Doing=:5", "--wip", "Open=1:", "--json"},
       R"({
  "board": "Team",
  "action": "update",
  "dry_run": true,
  "endpoint": "POST /api/agiles/b1/columnSettings/columns/c2",
  "payload": {
    "wipLimit": {
      "min": null,
      "max": 5
    }
  },
  "resolved": {},
  "extra_writes": [
    {
      "endpoint": "POST /api/agiles/b1/columnSettings/columns/c1",
      "payload": {
        "wipLimit": {
          "min": 1,
          "max": null
        }
      }
    }
  ]
}
)"},
      {{"board", "update", "Team", "--name", "Crew", "--json"},
       R"({
  "board": "Team",
  "action": "update",
  "dry_run": true,
  "endpoint": "POST /api/agiles/b1",
  "payload": {
    "name": "Crew"
  },
  "resolved": {}
}
)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--dry-run");
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    args.insert(args.begin(), "-q");
    // Quiet mode silences the text preview but leaves JSON intact. The test looks at the last
    // argument, so a new JSON case must keep --json at the end.
    EXPECT_EQ(run(args).out, c.args.back() == "--json" ? c.out : "");
  }
  // The journal is not cleared in the loop, so this covers both runs of every case.
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace orvane::testing
