/*
 * Follows a board update through its three stages: parsing WIP limit entries, planning, and
 * carrying out the plan. Planning only reads; it turns the names in the options into ids and
 * refuses anything unknown or ambiguous. The update then sends the board settings, each column's
 * limit and a final read, and stops at the first failure. BoardWorld supplies the client, the fake
 * server and the boards, fields, groups and searches that the names refer to. Some tests build a
 * plan by hand to see the update's own requests without the planning reads.
 */
#include "client/api/board_update.h"

#include <nlohmann/json.hpp>

#include "board_world.h"
#include "client/api/boards.h"

namespace orvane::api {
namespace {

using board_test::BoardWorld;
using board_test::Reply;
using json::Json;

// Parses an entry the test expects to be valid. A bad one is recorded as a failure without leaving
// the test, because ASSERT_TRUE cannot be used in a function that returns a value; the default
// argument then stands in.
WipLimitArg wip(const char* entry) {
  auto arg = WipLimitArg::parse(entry);
  EXPECT_TRUE(arg) << arg.error();
  return arg.value_or(WipLimitArg{});
}

// Options with only what `set` gives.
template <class Set>
UpdateBoardOptions with(Set set) {
  UpdateBoardOptions options;
  set(options);
  return options;
}

// Blanks around the name and the numbers are dropped and a sign is allowed, so "  In Review = +1 :
// -2 " gives "In Review", 1 and -2. The parser does not compare the two limits. One missing side
// becomes null within the limit, while two missing sides make the whole wipLimit null, which
// clears it.
TEST(BoardUpdateTest, ParsesWipLimitEntries) {
  struct Case {
    const char* entry;
    const char* column;
    std::optional<std::int64_t> min, max;
    const char* body;
  } cases[] = {
      {"Doing=:5", "Doing", std::nullopt, 5, R"({"wipLimit":{"min":null,"max":5}})"},
      {"Doing=:", "Doing", std::nullopt, std::nullopt, R"({"wipLimit":null})"},
      {"  In Review = +1 : -2 ", "In Review", 1, -2, R"({"wipLimit":{"min":1,"max":-2}})"},
      {"A=9223372036854775807:-9223372036854775808", "A", INT64_MAX, INT64_MIN, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto arg = WipLimitArg::parse(c.entry);
    ASSERT_TRUE(arg) << arg.error();
    EXPECT_EQ(*arg, (WipLimitArg{c.column, c.min, c.max}));
    // The row with the extreme 64-bit values has no body and tests the parsing alone.
    if (c.body) {
      EXPECT_EQ(arg->body().dump(), c.body);
    }
  }
}

// The entry is cut at the first "=" and the rest at the first ":", so "Doing=1:2:3" leaves "2:3"
// as the maximum. Messages quote the faulty piece trimmed but the entry as typed. A value one
// above the 64-bit maximum is refused like any other text that is not a number.
TEST(BoardUpdateTest, RejectsMalformedWipLimitEntries) {
  struct Case {
    const char* entry;
    const char* error;
  } cases[] = {
      {"Doing5", "expected <COLUMN>=<MIN>:<MAX>, got 'Doing5' (no '=' separator)"},
      {"  =1:2", "expected a column name before '=' in '  =1:2'"},
      {"Doing=5", "expected <MIN>:<MAX> after '=' in 'Doing=5' (no ':' separator)"},
      {"Doing= ab :x", "minimum limit 'ab' in 'Doing= ab :x' is not a whole number"},
      {"A=b=3:", "minimum limit 'b=3' in 'A=b=3:' is not a whole number"},  // only the first "=" splits
      {"Doing=1:2:3", "maximum limit '2:3' in 'Doing=1:2:3' is not a whole number"},
      {"Doing=+-1:", "minimum limit '+-1' in 'Doing=+-1:' is not a whole number"},
      {"Doing=:+", "maximum limit '+' in 'Doing=:+' is not a whole number"},
      {"Doing=9223372036854775808:",
       "minimum limit '9223372036854775808' in 'Doing=9223372036854775808:' is not a "
       "whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto arg = WipLimitArg::parse(c.entry);
    ASSERT_FALSE(arg);
    EXPECT_EQ(arg.error(), c.error);
  }
}

// Sets many options at once, several with surrounding blanks, to show how each is trimmed, looked
// up and placed in the request body.
TEST(BoardUpdateTest, PlanTurnsEveryOptionIntoBodyAndResolved) {
  BoardWorld w;
  UpdateBoardOptions options;
  options.name = " Renamed ";
  // "Application" resolves to the project with the short name APP. The ids go out in the order
  // given: 0-3 for OPS, then 0-1.
  options.projects = {" OPS ", "Application"};
  options.owner = " ann ";
  options.column_field = " Stage ";
  options.wip_limits = {wip("Open=1:4"), wip("Done=:")};
  options.swimlane_field = "Team";
  // The server's switch has the opposite sense, so sprints = false must come out as disableSprints
  // = true.
  options.sprints = false;
  options.explicit_sprints = true;
  options.estimation_field = "Estimate";
  options.color_coding_field = "Stage";
  options.backlog = " Backlog ";
  // Naming a group also sends visibleForProjectBased as false; updateable_by does the same with
  // its own flag.
  options.visible_for = "Developers";
  options.updateable_by = "Managers";

  auto plan = plan_update_board(w.client, "Team", options);
  ASSERT_TRUE(plan) << plan.error().message();
  // A plan can be made and shown without changing the board.
  EXPECT_TRUE(w.writes().empty());
  EXPECT_EQ(plan->board_id, "B1");
  EXPECT_EQ(plan->board_name, "Team");
  EXPECT_EQ(plan->endpoint(), "POST /api/agiles/B1");
  EXPECT_EQ(plan->body(), Json::parse(R"({
      "name": "Renamed",
      "owner": {"id": "1-2"},
      "projects": [{"id": "0-3"}, {"id": "0-1"}],
      "columnSettings": {"field": {"id": "f1", "$type": "CustomField"}},
      "swimlaneSettings": {"$type": "AttributeBasedSwimlaneSettings", "enabled": true,
                           "field": {"id": "f2", "$type": "CustomFilterField"}},
      "sprintsSettings": {"disableSprints": true, "isExplicit": true},
      "estimationField": {"id": "f3"},
      "colorCoding": {"$type": "FieldBasedColorCoding", "prototype": {"id": "f1"}},
      "backlog": {"id": "q1"},
      "visibleFor": {"id": "g1"},
      "visibleForProjectBased": false,
      "updateableBy": {"id": "g2"},
      "updateableByProjectBased": false})"));
  // Pairs each name that was looked up with the id found for it. Settings that needed no lookup,
  // such as the new name and the sprint switches, are not listed, and neither are the column
  // limits.
  EXPECT_EQ(plan->resolved(), Json::parse(R"({
      "owner": {"login": "ann", "id": "1-2"},
      "projects": [{"shortName": "OPS", "id": "0-3"}, {"shortName": "APP", "id": "0-1"}],
      "column_field": {"name": "Stage", "id": "f1"},
      "swimlane_field": {"name": "Team", "id": "f2"},
      "estimation_field": {"name": "Estimate", "id": "f3"},
      "color_coding_field": {"name": "Stage", "id": "f1"},
      "backlog": {"name": "Backlog", "id": "q1"},
      "visible_for": {"name": "Developers", "id": "g1"},
      "updateable_by": {"name": "Managers", "id": "g2"}})"));
  // Column limits are kept out of the board body because each goes to its own column address,
  // using the id found for its name: c1 for "Open" and c4 for "Done".
  ASSERT_EQ(plan->column_writes.size(), 2u);
  EXPECT_EQ(plan->column_writes[0].column_id, "c1");
  EXPECT_EQ(plan->column_writes[0].column, "Open");
  EXPECT_EQ(plan->column_writes[0].body().dump(), R"({"wipLimit":{"min":1,"max":4}})");
  EXPECT_EQ(plan->column_writes[1].body().dump(), R"({"wipLimit":null})");
  EXPECT_EQ(plan->column_endpoint(plan->column_writes[1]), "POST /api/agiles/B1/columnSettings/columns/c4");
}

// The body holds just the members that were set. With only explicit_sprints given, for example,
// disableSprints is absent and not sent with a default.
TEST(BoardUpdateTest, PlanOfTheSmallerSwitches) {
  struct Case {
    const char* name;
    UpdateBoardOptions options;
    const char* body;
  } cases[] = {
      {"swimlanes off", with([](UpdateBoardOptions& o) { o.no_swimlanes = true; }), R"({"swimlaneSettings":null})"},
      {"explicit sprints only", with([](UpdateBoardOptions& o) { o.explicit_sprints = false; }),
       R"({"sprintsSettings":{"isExplicit":false}})"},
      {"sprints on only", with([](UpdateBoardOptions& o) { o.sprints = true; }),
       R"({"sprintsSettings":{"disableSprints":false}})"},
      {"colour by project", with([](UpdateBoardOptions& o) { o.color_coding_project = true; }),
       R"({"colorCoding":{"$type":"ProjectBasedColorCoding"}})"},
      {"one project replaces the set", with([](UpdateBoardOptions& o) { o.projects = {"WEB"}; }),
       R"({"projects":[{"id":"0-2"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoardWorld w;
    auto plan = plan_update_board(w.client, "Team", c.options);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->body().dump(), c.body);
    EXPECT_TRUE(plan->changes_board());
    EXPECT_TRUE(plan->column_writes.empty());
  }
}

// Every refusal happens while planning, so no row may write. Names match by exact letter case:
// "stage", "backlog" and "done" fail although Stage, Backlog and Done exist. A name shared by
// several candidates is refused with their ids listed, and none is picked.
TEST(BoardUpdateTest, PlanRefusals) {
  struct Case {
    const char* name;
    UpdateBoardOptions options;
    const char* error;
    // Conflicting options are refused before anything is read. Column errors come after the 4
    // requests that precede any lookup by name; the rows with an unknown or ambiguous owner,
    // field, search or group need a fifth.
    std::size_t requests;  // made before the refusal
  } cases[] = {
      {"swimlane field and no swimlanes", with([](UpdateBoardOptions& o) {
         // The conflict depends on the option being given, not on its content, so even a blank
         // value counts.
         o.swimlane_field = " ";
         o.no_swimlanes = true;
       }),
       "--swimlane-field and --no-swimlanes are mutually exclusive", 0},
      {"colour field and colour by project", with([](UpdateBoardOptions& o) {
         o.color_coding_field = "";
         o.color_coding_project = true;
       }),
       "--color-coding-field and --color-coding-project are mutually exclusive", 0},
      {"only blanks", with([](UpdateBoardOptions& o) {
         // Blank values count as not given, so three of them still leave nothing to update. This
         // is noticed only after the first 4 requests.
         o.name = "  ";
         o.owner = "";
         o.backlog = " ";
       }),
       "nothing to update: pass at least one setting flag", 4},
      {"unknown owner", with([](UpdateBoardOptions& o) { o.owner = " bob "; }), "user 'bob' not found", 5},
      {"unknown field", with([](UpdateBoardOptions& o) { o.column_field = "stage"; }),
       "custom field 'stage' is not defined at the instance level", 5},
      {"ambiguous field", with([](UpdateBoardOptions& o) { o.estimation_field = "Twin"; }),
       "custom field 'Twin' is ambiguous: 2 candidates share that name (f4 (enum[1]), f5 (state[1])); this command "
       "will not guess which one you mean",
       5},
      {"unknown saved search", with([](UpdateBoardOptions& o) { o.backlog = "backlog"; }),
       "saved search 'backlog' not found", 5},
      {"ambiguous saved search", with([](UpdateBoardOptions& o) { o.backlog = "Mine"; }),
       "saved search 'Mine' is ambiguous: 2 candidates share that name (q2, q3); this command will not guess which one "
       "you mean",
       5},
      {"unknown group", with([](UpdateBoardOptions& o) { o.visible_for = "Testers"; }), "group 'Testers' not found", 5},
      {"ambiguous column", with([](UpdateBoardOptions& o) { o.wip_limits = {wip("Doing=1:2")}; }),
       "column 'Doing' is ambiguous: 2 candidates share that name (c2, c3); this command will not guess which one you "
       "mean",
       4},
      {"column in other letter case", with([](UpdateBoardOptions& o) {
         // The first entry is valid, yet the second makes the whole plan fail; there is no partial
         // plan.
         o.wip_limits = {wip("Open=1:2"), wip("done=:3")};
       }),
       "column 'done' not found on board 'Team'; columns: Open, Doing, Doing, Done", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoardWorld w;
    auto plan = plan_update_board(w.client, "Team", c.options);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), c.error);
    EXPECT_EQ(w.yt.journal().size(), c.requests);
    EXPECT_TRUE(w.writes().empty());
  }
}

// With no columns to name, the message ends right after "columns: ", trailing space included.
TEST(BoardUpdateTest, ABoardWithoutColumnsListsNone) {
  BoardWorld w;
  auto plan = plan_update_board(w.client, "Ops", with([](UpdateBoardOptions& o) { o.wip_limits = {wip("Open=1:2")}; }));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message(), "column 'Open' not found on board 'Ops'; columns: ");
}

TEST(BoardUpdateTest, UpdateSendsTheBoardThenEachColumnThenReadsBack) {
  BoardWorld w;
  w.yt.on("POST", "/api/agiles/B1/columnSettings/columns/{id}", Reply::json("{}"));
  // Built by hand, so the journal starts with the update's own requests and the indexes below can
  // count from 0.
  UpdateBoardPlan plan;
  plan.board_id = "B1";
  plan.board_name = "Team";
  plan.name = "Renamed";
  // The space in "c 1" shows that column ids are percent-encoded in the path.
  plan.column_writes = {{"c 1", "Open", wip("Open=1:4")}, {"c4", "Done", wip("Done=:")}};

  auto board = update_board(w.client, plan);
  ASSERT_TRUE(board) << board.error().message();
  EXPECT_EQ(board->name, "Renamed");  // as read back
  auto writes = w.writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].target, "/api/agiles/B1");
  EXPECT_EQ(writes[0].body, R"({"name":"Renamed"})");
  EXPECT_EQ(writes[1].target, "/api/agiles/B1/columnSettings/columns/c%201");
  EXPECT_EQ(writes[1].body, R"({"wipLimit":{"min":1,"max":4}})");
  EXPECT_EQ(writes[2].target, "/api/agiles/B1/columnSettings/columns/c4");
  EXPECT_EQ(writes[2].body, R"({"wipLimit":null})");
  // Requests 0 to 2 are the writes, so the read of the board comes fourth, once the last limit is
  // set. It supplies the returned board, which therefore reflects the changes.
  EXPECT_EQ(w.sent()[3], fmt::format("GET /api/agiles/B1?fields={}", BOARD_FIELDS));
}

TEST(BoardUpdateTest, OnlyWipLimitsSendNoBoardWrite) {
  BoardWorld w;
  w.yt.on("POST", "/api/agiles/B1/columnSettings/columns/{id}", Reply::json("{}"));
  auto plan =
      plan_update_board(w.client, "Team", with([](UpdateBoardOptions& o) { o.wip_limits = {wip("Done=0:9")}; }));
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->body().dump(), "{}");
  EXPECT_EQ(plan->resolved().dump(), "{}");
  // With an empty body the board's own write is skipped, and only the column is posted.
  EXPECT_FALSE(plan->changes_board());
  // Drops the planning reads, leaving only what the update sends.
  w.yt.clear_journal();

  auto board = update_board(w.client, *plan);
  ASSERT_TRUE(board) << board.error().message();
  auto writes = w.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].target, "/api/agiles/B1/columnSettings/columns/c4");
  // A minimum of 0 is a real limit and is sent as 0, not as null.
  EXPECT_EQ(writes[0].body, R"({"wipLimit":{"min":0,"max":9}})");
}

TEST(BoardUpdateTest, AFailingWriteStopsTheUpdate) {
  BoardWorld w;
  // The first column write succeeds and the second gets the 403, so the update fails after part of
  // it has been carried out.
  w.yt.script("POST", "/api/agiles/B1/columnSettings/columns/{id}", {Reply::json("{}"), Reply::error(403)});
  UpdateBoardPlan plan;
  plan.board_id = "B1";
  plan.board_name = "Team";
  plan.name = "Renamed";
  plan.column_writes = {{"c1", "Open", wip("Open=1:4")}, {"c4", "Done", wip("Done=:")}};

  auto denied = update_board(w.client, plan);
  ASSERT_FALSE(denied);
  // The 403 is reported in terms of the step that failed, here with the column and board names
  // taken from the plan.
  EXPECT_EQ(denied.error().message(),
            "permission denied: setting the WIP limit of column 'Done' on board 'Team' requires the 'Update Project' "
            "permission for your YouTrack account");
  // The three requests are the board, c1 and c4. Nothing is sent to undo the first two, so they
  // stay in effect.
  EXPECT_EQ(w.yt.journal().size(), 3u);  // no read-back
  EXPECT_EQ(w.yt.journal().back().target, "/api/agiles/B1/columnSettings/columns/c4");

  w.yt.clear_journal();
  // Now the board write itself is refused. It comes first, so neither column is tried and the
  // journal holds one request.
  w.yt.on("POST", "/api/agiles/B1", Reply::error(403));
  auto board_denied = update_board(w.client, plan);
  ASSERT_FALSE(board_denied);
  EXPECT_EQ(board_denied.error().message(),
            "permission denied: updating board 'Team' requires the 'Update Project' permission for your YouTrack "
            "account");
  EXPECT_EQ(w.yt.journal().size(), 1u);
}

}  // namespace
}  // namespace orvane::api
