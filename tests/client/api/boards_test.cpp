/*
 * Checks how boards are looked up, read, planned, created and deleted, against the fake server in
 * BoardWorld. Lookups turn a name into an id, and reads then gather the board, its projects and
 * its sprints page by page. Creation has two stages: plan_create_board validates and resolves
 * names with GETs, and create_board sends the finished plan and reads the new board back. The
 * cases compare exact messages and the recorded request order, so a reordered or extra request can
 * fail them even when the returned value is right.
 */
#include "client/api/boards.h"

#include <nlohmann/json.hpp>

#include "board_world.h"

namespace orvane::api {
namespace {

using board_test::BoardWorld;
using board_test::Reply;
using json::Json;

// The expected URLs below are built from BOARD_FIELDS itself, so they follow a change to the list
// without failing. This check stops the build when the length changes, which makes such an edit a
// deliberate one.
static_assert(BOARD_FIELDS.size() == 880);

// Numbers from 0, so a count of 2 gives ids s0 and s1, and a count of 0 gives "[]". The item
// format doubles its literal braces for fmt.
std::string sprints_json(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) items.push_back(fmt::format(R"({{"id":"s{}","name":"S{}"}})", i, i));
  return fmt::format("[{}]", fmt::join(items, ","));
}

std::string projects_json(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) items.push_back(fmt::format(R"({{"id":"0-{}","shortName":"P{}"}})", i, i));
  return fmt::format("[{}]", fmt::join(items, ","));
}

// Matching is exact: case counts and blanks are kept, so "team" and " Team" both miss "Team". Two
// boards with one name are an error that lists their ids, instead of the first being taken.
TEST(BoardsTest, ResolvesBoardsByExactName) {
  BoardWorld w;
  // Replaces the board list that the BoardWorld constructor registered, since the world itself has
  // no two boards of one name.
  w.yt.collection("/api/agiles", R"([{"id":"B1","name":"Team"},{"id":"B2","name":"Dup"},{"id":"B3","name":"Dup"}])");
  struct Case {
    const char* name;
    const char* id;     // expected board, or nullptr
    const char* error;  // expected message otherwise
  } cases[] = {
      {"Team", "B1", nullptr},
      {"team", nullptr, "board 'team' not found"},
      {" Team", nullptr, "board ' Team' not found"},
      {"Dup", nullptr,
       "board 'Dup' is ambiguous: 2 candidates share that name (B2, B3); this command will not guess which one you "
       "mean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto board = resolve_board(w.client, c.name);
    if (c.id) {
      ASSERT_TRUE(board) << board.error().message();
      EXPECT_EQ(board->id, c.id);
    } else {
      ASSERT_FALSE(board);
      EXPECT_EQ(board.error().message(), c.error);
    }
  }
  // A name lookup asks for id and name alone, in pages of 100. The full field list is left to the
  // later read of one board.
  EXPECT_EQ(w.sent().front(), "GET /api/agiles?fields=id,name&$top=100&$skip=0");
  // Callers can tell a missing board by its error kind and need not parse the message.
  EXPECT_NE(resolve_board(w.client, "team").error().as_board_not_found(), nullptr);
}

TEST(BoardsTest, ReadsTheFullBoardWithEveryPageOfProjectsAndSprints) {
  struct Case {
    int projects;
    int sprints;
    std::size_t project_pages;
    std::size_t sprint_pages;
  } cases[] = {{250, 100, 3, 2}, {0, 99, 1, 1}};
  // A page of fewer than 100 items ends the paging. 250 projects take pages at 0, 100 and 200, the
  // last holding 50. Exactly 100 sprints take two, because a full first page does not show that
  // nothing follows. 99 sprints, or no projects, take one.
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} projects, {} sprints", c.projects, c.sprints));
    // A new world for each case starts with an empty journal, which the request counts and indexes
    // below rely on.
    BoardWorld w;
    // An id that must be encoded in every path.
    w.yt.collection("/api/agiles", R"([{"id":"a/b c","name":"Odd","owner":{"id":"1-1","login":"root"}}])");
    w.yt.collection("/api/agiles/a%2Fb%20c/projects", projects_json(c.projects));
    w.yt.collection("/api/agiles/a%2Fb%20c/sprints", sprints_json(c.sprints));

    // No route is registered for the single board: the collection above also answers a read of one
    // of its items by id, and the owner comes from there.
    auto board = get_board(w.client, "Odd");
    ASSERT_TRUE(board) << board.error().message();
    EXPECT_EQ(board->id, "a/b c");
    ASSERT_TRUE(board->owner);
    EXPECT_EQ(board->owner->login, "root");
    EXPECT_EQ(board->projects.size(), static_cast<std::size_t>(c.projects));
    EXPECT_EQ(board->sprints.size(), static_cast<std::size_t>(c.sprints));

    auto sent = w.sent();
    // The 2 are the name lookup at sent[0] and the board itself at sent[1]. The first case
    // therefore expects 2 + 3 + 2 = 7 requests.
    ASSERT_EQ(sent.size(), 2 + c.project_pages + c.sprint_pages);
    EXPECT_EQ(sent[1], fmt::format("GET /api/agiles/a%2Fb%20c?fields={}", BOARD_FIELDS));
    EXPECT_EQ(sent[2], "GET /api/agiles/a%2Fb%20c/projects?fields=id,shortName,name,archived&$top=100&$skip=0");
    // Sprints are read after the last project page. With 3 project pages these fill sent[2] to
    // sent[4], so the first sprint request is sent[5], which is 1 + 3 + 1.
    EXPECT_EQ(sent[1 + c.project_pages + 1],
              "GET /api/agiles/a%2Fb%20c/sprints?fields=id,name,isCurrent,start,finish&$top=100&$skip=0");
    // The last page starts at (2 - 1) * 100 = 100 in the first case and at 0 in the second.
    EXPECT_EQ(sent.back(), fmt::format("GET /api/agiles/a%2Fb%20c/sprints?fields=id,name,isCurrent,start,finish"
                                       "&$top=100&$skip={}",
                                       (c.sprint_pages - 1) * 100));
  }
  // The endpoint text carries the id as it is, unlike the request paths above, where it is
  // percent-encoded.
  EXPECT_EQ(delete_board_endpoint("a/b c"), "DELETE /api/agiles/a/b c");
}

// A board is returned whole or not at all: the board and project routes still answer here, yet the
// 403 on the sprints becomes the result. It stays a client error, so the status can still be
// tested.
TEST(BoardsTest, AFailingPartOfTheBoardReadFailsTheRead) {
  BoardWorld w;
  w.yt.on("GET", "/api/agiles/B1/sprints", Reply::error(403));
  auto board = read_board(w.client, "B1");
  ASSERT_FALSE(board);
  ASSERT_NE(board.error().as_client(), nullptr);
  EXPECT_TRUE(board.error().as_client()->is_status(403));
}

// Short names are tried before names, both with case counting. "Operations" is no short name and
// fits two names, so the message lists each candidate as short name and id.
TEST(BoardsTest, ResolvesBoardProjectsByShortNameThenByName) {
  BoardWorld w;
  struct Case {
    const char* text;
    const char* id;
    const char* error;
  } cases[] = {
      {"APP", "0-1", nullptr},  // WEB's name is also APP: the short name wins
      {"Application", "0-1", nullptr},
      {"app", nullptr, "project 'app' not found"},
      {"Operations", nullptr,
       "project 'Operations' is ambiguous: 2 candidates share that name (OPS (0-3), OPS2 (0-4)); this command will "
       "not guess which one you mean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto project = resolve_board_project(w.client, c.text);
    if (c.id) {
      ASSERT_TRUE(project) << project.error().message();
      EXPECT_EQ(project->id, c.id);
    } else {
      ASSERT_FALSE(project);
      EXPECT_EQ(project.error().message(), c.error);
    }
  }
}

// The first case lacks both a name and a project, and the name is reported, which fixes the order
// of those checks. The template is trimmed and lowercased before it is compared, so " Agile " is
// reported as 'agile'.
TEST(BoardsTest, PlanCreateBoardRefusesBadInputBeforeAnyRequest) {
  BoardWorld w;
  struct Case {
    const char* name;
    std::vector<std::string> projects;
    std::optional<std::string_view> template_name;
    const char* error;
  } cases[] = {
      {"  ", {}, std::nullopt, "board name is required"},
      {"New", {}, std::nullopt, "at least one --project is required: a board with no project has nothing to draw from"},
      {"New", {"APP"}, " Agile ", "unknown board template 'agile'; expected one of kanban, scrum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto plan = plan_create_board(w.client, c.name, c.projects, std::nullopt, c.template_name);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), c.error);
  }
  // The cases share one world, so this single check after the loop covers them together.
  EXPECT_TRUE(w.sent().empty());
}

TEST(BoardsTest, PlanCreateBoardResolvesProjectsOwnerAndTemplate) {
  BoardWorld w;
  // "OPS" is found by short name and "Application" by name, both after trimming where needed. The
  // ids keep the order of the arguments, 0-3 before 0-1, not the server's order.
  auto plan = plan_create_board(w.client, "  New board ", {" OPS ", "Application"}, std::nullopt, " Scrum ");
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->name, "New board");
  EXPECT_EQ(plan->template_name, "scrum");
  EXPECT_EQ(plan->endpoint(), "POST /api/agiles?template=scrum");
  // Comparing the dumped text also fixes the key order. The body refers to owner and projects by
  // id, while resolved() below adds the readable names.
  EXPECT_EQ(plan->body().dump(),
            R"({"name":"New board","owner":{"id":"1-1"},"projects":[{"id":"0-3"},{"id":"0-1"}]})");
  EXPECT_EQ(plan->resolved().dump(),
            R"({"owner":"root","owner_id":"1-1","projects":["OPS","APP"],"project_ids":["0-3","0-1"],)"
            R"("template":"scrum"})");
  EXPECT_TRUE(w.writes().empty());
  // Without a named owner the calling account becomes the owner, and this lookup comes last.
  EXPECT_EQ(w.sent().back(), "GET /api/users/me?fields=id,login,fullName,email,banned");

  // A named owner, and a template of blanks meaning none.
  auto named = plan_create_board(w.client, "New", {"APP"}, " ann ", "  ");
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(named->owner, "ann");
  EXPECT_EQ(named->owner_id, "1-2");
  EXPECT_FALSE(named->template_name);
  EXPECT_EQ(named->endpoint(), "POST /api/agiles");
  EXPECT_EQ(named->resolved()["template"], nullptr);
  EXPECT_EQ(w.sent().back(), "GET /api/users/ann?fields=id,login,fullName,email,banned");
}

TEST(BoardsTest, PlanCreateBoardLookupFailures) {
  BoardWorld w;
  struct Case {
    const char* name;
    std::vector<std::string> projects;
    std::optional<std::string_view> owner;
    const char* error;
  } cases[] = {
      {" Team ", {"APP"}, std::nullopt, "board 'Team' already exists (B1)"},
      {"New", {"APP", "nope"}, std::nullopt, "project 'nope' not found"},
      {"New", {"APP"}, " bob ", "user 'bob' not found"},
  };
  // The names are trimmed before the lookup, so " Team " collides with the existing B1 and " bob "
  // is reported without its blanks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto plan = plan_create_board(w.client, c.name, c.projects, c.owner, std::nullopt);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), c.error);
  }
  // The calling account's read fails as it is.
  w.yt.on("GET", "/api/users/me", Reply::error(401));
  // A blank owner counts as none, so this goes to /api/users/me. The 401 comes back as a client
  // error and is not turned into "user not found".
  auto plan = plan_create_board(w.client, "New", {"APP"}, " ", std::nullopt);
  ASSERT_FALSE(plan);
  ASSERT_NE(plan.error().as_client(), nullptr);
  EXPECT_TRUE(plan.error().as_client()->is_status(401));
  EXPECT_TRUE(w.writes().empty());
}

TEST(BoardsTest, CreateBoardSendsThePlanAndReadsTheNewBoard) {
  for (std::optional<std::string> template_name : {std::optional<std::string>("kanban"), std::optional<std::string>()}) {
    SCOPED_TRACE(template_name.value_or("no template"));
    BoardWorld w;
    // The POST answer lacks orphansAtTheTop, and the GET below supplies it. Finding it set on the
    // result shows that the returned board comes from the read-back.
    w.yt.on("POST", "/api/agiles", Reply::json(R"({"id":"B9","name":"New"})"));
    w.yt.on("GET", "/api/agiles/B9", Reply::json(R"({"id":"B9","name":"New","orphansAtTheTop":true})"));
    w.yt.collection("/api/agiles/B9/projects", R"([{"id":"0-1","shortName":"APP"}])");
    w.yt.collection("/api/agiles/B9/sprints", "[]");
    // The values are positional: board name, owner id, owner login, project ids, project short
    // names, template. Swapping the two owner strings would still compile.
    CreateBoardPlan plan{"New", "1-1", "root", {"0-1"}, {"APP"}, template_name};

    auto board = create_board(w.client, plan);
    ASSERT_TRUE(board) << board.error().message();
    EXPECT_EQ(board->id, "B9");
    EXPECT_EQ(board->orphansAtTheTop, true);
    ASSERT_EQ(board->projects.size(), 1u);
    auto writes = w.writes();
    ASSERT_EQ(writes.size(), 1u);
    // The request adds a fields parameter ahead of the template, so its target is not the same
    // text as the plan's endpoint().
    EXPECT_EQ(writes[0].target, template_name ? "/api/agiles?fields=id,name&template=kanban" : "/api/agiles?fields=id,name");
    EXPECT_EQ(writes[0].body, R"({"name":"New","owner":{"id":"1-1"},"projects":[{"id":"0-1"}]})");
    // The POST is sent[0]: create_board trusts the plan's ids and repeats no lookup before
    // writing.
    EXPECT_EQ(w.sent()[1], fmt::format("GET /api/agiles/B9?fields={}", BOARD_FIELDS));
  }
}

TEST(BoardsTest, CreateBoardFailures) {
  BoardWorld w;
  CreateBoardPlan plan{"New", "1-1", "root", {"0-1"}, {"APP"}, std::nullopt};
  // The replies are used in order, 403 for the first call and 500 for the second. The 403 is
  // reworded to name the needed permission, while the 500 keeps its status, URL and body.
  w.yt.script("POST", "/api/agiles", {Reply::error(403), Reply::text(500, "boom")});
  auto denied = create_board(w.client, plan);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message(),
            "permission denied: creating board 'New' requires the 'Update Project' permission for your YouTrack account");
  auto failed = create_board(w.client, plan);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), fmt::format("HTTP 500 from {}/api/agiles?fields=id,name: boom", w.yt.base_url()));
  EXPECT_EQ(w.sent().size(), 2u);  // no read-back after a failed POST
}

TEST(BoardsTest, DeleteBoardProvesTheBoardGone) {
  {
    BoardWorld w;
    auto board = delete_board(w.client, "Ops");
    ASSERT_TRUE(board) << board.error().message();
    EXPECT_EQ(board->id, "B2");
    // The second listing is the proof: B2 must be missing from it before the delete counts as
    // done. A success status on the DELETE is not enough, as the next block shows.
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"GET /api/agiles?fields=id,name&$top=100&$skip=0",
                                                  "DELETE /api/agiles/B2",
                                                  "GET /api/agiles?fields=id,name&$top=100&$skip=0"}));
  }
  {
    BoardWorld w;
    // The DELETE is accepted but the list stays as it was, so the second listing still holds B2
    // and the delete is reported as failed.
    w.yt.ignore_writes("/api/agiles");
    auto board = delete_board(w.client, "Ops");
    ASSERT_FALSE(board);
    EXPECT_EQ(board.error().message(),
              "board 'Ops' (B2) still exists after the delete; the server accepted the request without applying it");
  }
  {
    BoardWorld w;
    w.yt.on("DELETE", "/api/agiles/{id}", Reply::error(403));
    auto board = delete_board(w.client, "Ops");
    ASSERT_FALSE(board);
    EXPECT_EQ(board.error().message(),
              "permission denied: deleting board 'Ops' requires the 'Update Project' permission for your YouTrack "
              "account");
    // The two are the name lookup and the refused DELETE.
    EXPECT_EQ(w.sent().size(), 2u);  // no read-back
  }
}

TEST(BoardsTest, SprintSettingsRows) {
  // Times are milliseconds since 1970 and print as UTC dates: 1'700'000'000'000 falls on
  // 2023-11-14, and -86'400'000 is exactly one day before the epoch, 1969-12-31. A missing time
  // prints as "-".
  std::vector<models::Sprint> sprints = {
      {"s1", "Sprint 1", true, 1'700'000'000'000, 1'701'000'000'000, false},
      {"s2", "Sprint 2", false, std::nullopt, std::nullopt, true},
      {"s3", "Old", false, -86'400'000, std::nullopt, false},
  };
  using Row = std::array<std::string, 5>;
  // The first flag of a sprint fills the fourth column and its last flag the fifth, after the name
  // and the two dates.
  EXPECT_EQ(sprint_settings_rows(sprints), (std::vector<Row>{{"Sprint 1", "2023-11-14", "2023-11-26", "yes", "no"},
                                                             {"Sprint 2", "-", "-", "no", "yes"},
                                                             {"Old", "1969-12-31", "-", "no", "no"}}));
}

}  // namespace
}  // namespace orvane::api
