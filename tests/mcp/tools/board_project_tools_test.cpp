// The board, sprint, project, team and role tools through the router: their
// answers, the requests behind them, dry runs and failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcp/tools/content_fixture.h"

namespace orvane::mcp::testing {
namespace {

using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Gives the board tests one fake YouTrack: three boards, two of them sharing the name Dup, plus
// one project and one sprint on board 1-1. The member yt comes from ToolCallTest, whose server
// holds a client built on it, so what a tool reads is what is registered here, and the journal of
// yt then shows which requests the tool sent. Tests that need more add routes or replace a
// collection before the call that uses them.
class BoardTools : public ToolCallTest {
 protected:
  BoardTools() {
    yt.collection("/api/agiles", R"([{"id":"1-1","name":"Team"},{"id":"1-2","name":"Dup"},{"id":"1-3","name":"Dup"}])");
    yt.collection("/api/agiles/1-1/projects", R"([{"id":"0-1","shortName":"P","name":"Proj"}])");
    yt.collection("/api/agiles/1-1/sprints", R"([{"id":"3-1","name":"S 1","isCurrent":true}])");
    // create_board resolves its project arguments against this listing, where P and Proj are two
    // ways to name project 0-1.
    yt.collection("/api/admin/projects", R"([{"id":"0-1","shortName":"P","name":"Proj"}])");
    // The id 1-50 turns up again as the owner of a board created without an owner argument.
    yt.on("GET", "/api/users/me", Reply::json(R"({"id":"1-50","login":"me"})"));
  }
};

TEST_F(BoardTools, ReadingToolsReturnTheBoardsAndSprints) {
  // The whole listing is compared, so both boards named Dup must appear, in the order the server
  // gave them and with no added fields.
  EXPECT_EQ(json_of("list_boards", "{}"),
            ordered_json::parse(R"([{"id":"1-1","name":"Team"},{"id":"1-2","name":"Dup"},{"id":"1-3","name":"Dup"}])"));

  // The board record in the listing holds only an id and a name. The projects and sprints checked
  // below can come only from the collections under /api/agiles/1-1, so get_board has to join
  // several reads.
  ordered_json board = json_of("get_board", R"({"board_name":"Team"})");
  EXPECT_EQ(board["id"], "1-1");
  EXPECT_EQ(board["projects"][0]["shortName"], "P");
  EXPECT_EQ(board["sprints"][0]["name"], "S 1");

  // This compares raw text rather than parsed JSON, which also pins the two-space indent and the
  // key order. The fake sprint has no start, finish or archived field, so the answer must fill
  // them in as null, null and false.
  EXPECT_EQ(text("list_sprints", R"({"board_name":"Team"})"),
            "[\n  {\n    \"id\": \"3-1\",\n    \"name\": \"S 1\",\n    \"isCurrent\": true,\n    \"start\": null,\n"
            "    \"finish\": null,\n    \"archived\": false\n  }\n]");
}

TEST_F(BoardTools, LookupsByNameAreExactAndNeverGuess) {
  // The candidate ids follow the order of the listing, 1-2 before 1-3.
  const std::string ambiguous =
      "board 'Dup' is ambiguous: 2 candidates share that name (1-2, 1-3); this command will not guess which one you mean";
  struct Case {
    std::string tool;
    std::string arguments;
    std::string message;
  };
  // A different case, a trailing space and an empty name each miss the board Team, since names are
  // neither folded nor trimmed. The last row names a board that exists, so its failure comes from
  // the missing settings and not from the lookup.
  const Case table[] = {
      {"get_board", R"({"board_name":"team"})", "board 'team' not found"},
      {"get_board", R"({"board_name":"Team "})", "board 'Team ' not found"},
      {"get_board", R"({"board_name":""})", "board '' not found"},
      {"get_board", R"({"board_name":"Dup"})", ambiguous},
      {"list_sprints", R"({"board_name":"Dup"})", ambiguous},
      {"delete_board", R"({"board_name":"team"})", "board 'team' not found"},
      {"update_board", R"({"board_name":"Team"})", "nothing to update: pass at least one setting flag"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    McpError e = error_of(c.tool, c.arguments);
    // Refusals by a tool's own logic carry kInternalError. kInvalidParams is what the tests
    // further down expect for a bad user/group choice or a dry run of a read-only tool.
    EXPECT_EQ(e.code, kInternalError);
    EXPECT_EQ(e.message, c.message);
  }
  // The delete_board row passes 'team'. A lookup that ignored case would have picked 1-1 and
  // deleted it.
  EXPECT_TRUE(yt.requests("DELETE", "/api/agiles/1-1").empty());
}

// A successful create trims the name and the template, lowercases the template, resolves projects
// and owner to ids, sends one POST and then reads the new board through its own routes.
TEST_F(BoardTools, CreateBoardPlansThenPostsAndReadsTheNewBoardBack) {
  // This reply has no projects, so the project checked in the answer has to come from the reads
  // under /api/agiles/1-9 registered below.
  yt.on("POST", "/api/agiles", Reply::json(R"({"id":"1-9","name":"New"})"));
  yt.on("GET", "/api/agiles/1-9", Reply::json(R"({"id":"1-9","name":"New"})"));
  yt.collection("/api/agiles/1-9/projects", R"([{"id":"0-1","shortName":"P"}])");
  yt.collection("/api/agiles/1-9/sprints", "[]");

  // The arguments are deliberately untidy: " New " must become New, " SCRUM " must become scrum,
  // and P and Proj are the short name and the full name of the same project.
  ordered_json board = json_of("create_board", R"({"name":" New ","projects":["P","Proj"],"template":" SCRUM "})");
  EXPECT_EQ(board["id"], "1-9");
  EXPECT_EQ(board["projects"][0]["id"], "0-1");
  std::vector<RecordedRequest> posts = yt.requests("POST", "/api/agiles");
  ASSERT_EQ(posts.size(), 1u);
  // The template travels in the query string. The body compared next has no template key.
  EXPECT_EQ(posts[0].query, "fields=id,name&template=scrum");
  // Project 0-1 appears twice because both arguments resolve to it and duplicates are not merged.
  // The owner is the current user, 1-50, since no owner was passed.
  EXPECT_EQ(ordered_json::parse(posts[0].body),
            ordered_json::parse(R"({"name":"New","owner":{"id":"1-50"},"projects":[{"id":"0-1"},{"id":"0-1"}]})"));

  struct Case {
    std::string arguments;
    std::string message;
  };
  // The first row breaks two rules, and the message shows that the name is checked before the
  // projects. 'Agile' is reported as 'agile', so the template is lowercased before it is compared.
  // " Team" collides with the existing Team, so the name is trimmed before the duplicate check,
  // and " bob " is likewise reported trimmed.
  const Case refusals[] = {
      {R"({"name":"  ","projects":[]})", "board name is required"},
      {R"({"name":"X","projects":[]})",
       "at least one --project is required: a board with no project has nothing to draw from"},
      {R"({"name":"X","projects":["P"],"template":"Agile"})", "unknown board template 'agile'; expected one of kanban, scrum"},
      {R"({"name":" Team","projects":["P"]})", "board 'Team' already exists (1-1)"},
      {R"({"name":"X","projects":["Q"]})", "project 'Q' not found"},
      {R"({"name":"X","projects":["P"],"owner":" bob "})", "user 'bob' not found"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.arguments);
    // The successful create above left a POST in the journal. Without clearing it, the emptiness
    // check at the end of each round would fail.
    yt.clear_journal();
    McpError e = error_of("create_board", c.arguments);
    EXPECT_EQ(e.code, kInternalError);
    EXPECT_EQ(e.message, c.message);
    // Each refusal has to come before the write, so that no half-valid board is created.
    EXPECT_TRUE(yt.requests("POST", "/api/agiles").empty());
  }
}

TEST_F(BoardTools, CreateBoardRefusedForPermissionNamesIt) {
  // The name New is free and project P exists, so the call gets past its own checks and the 403 on
  // the write is what fails. The tool turns that status into a message naming the action and the
  // permission.
  yt.on("POST", "/api/agiles", Reply::error(403));
  McpError e = error_of("create_board", R"({"name":"New","projects":["P"]})");
  EXPECT_EQ(e.message,
            "permission denied: creating board 'New' requires the 'Update Project' permission for your YouTrack account");
}

TEST_F(BoardTools, DeleteBoardConfirmsTheBoardIsGone) {
  // No DELETE route is registered by hand; the request goes to the fake's collection of boards.
  EXPECT_EQ(text("delete_board", R"({"board_name":"Team"})"),
            "{\n  \"board\": \"Team\",\n  \"id\": \"1-1\",\n  \"deleted\": true\n}");
  EXPECT_EQ(yt.requests("DELETE", "/api/agiles/1-1").size(), 1u);

  // The first call deleted board 1-1, so the listing is put back to give the second call something
  // to find.
  yt.collection("/api/agiles", R"([{"id":"1-1","name":"Team"}])");
  // From here the fake accepts writes to the boards without applying them. The tool can notice
  // this only by looking for the board again after the delete, not from the status of the reply.
  yt.ignore_writes("/api/agiles");
  EXPECT_EQ(error_of("delete_board", R"({"board_name":"Team"})").message,
            "board 'Team' (1-1) still exists after the delete; the server accepted the request without applying it");
}

TEST_F(BoardTools, UpdateBoardParsesWipLimitsFirstThenWritesOnlyWhatIsNamed) {
  // The entry "Open=1:2" is well formed and "Open" is not. One bad entry refuses the whole call,
  // including the new name, which would have been acceptable alone.
  McpError wip = error_of("update_board", R"({"board_name":"Team","name":"X","wip":["Open=1:2","Open"]})");
  EXPECT_EQ(wip.code, kInternalError);
  EXPECT_EQ(wip.message, "invalid wip value: expected <COLUMN>=<MIN>:<MAX>, got 'Open' (no '=' separator)");
  EXPECT_EQ(error_of("update_board", R"({"board_name":"Team","swimlane_field":"Type","no_swimlanes":true})").message,
            "--swimlane-field and --no-swimlanes are mutually exclusive");
  // Both refusals rest on the arguments alone, so not even the lookup of board Team may have been
  // sent.
  EXPECT_TRUE(yt.journal().empty());

  // Passing no_swimlanes as false counts as not asking for it, so it must add nothing to the
  // write.
  ordered_json board = json_of("update_board", R"({"board_name":"Team","name":"Renamed","no_swimlanes":false})");
  EXPECT_EQ(board["name"], "Renamed");
  std::vector<RecordedRequest> writes = yt.requests("POST", "/api/agiles/1-1");
  ASSERT_EQ(writes.size(), 1u);
  // Comparing the whole body makes the test fail if update_board ever sends a setting the caller
  // did not name.
  EXPECT_EQ(ordered_json::parse(writes[0].body), (ordered_json{{"name", "Renamed"}}));
}

TEST_F(BoardTools, UpdateBoardWithOnlyWipLimitsWritesColumnsAndStopsAtTheFirstRefusal) {
  // The fixture's boards have no columns. This listing adds them, so that the tool can turn the
  // column names Open and Done into the ids c-1 and c-2 used in the write paths.
  yt.collection("/api/agiles", R"([{"id":"1-1","name":"Team","columnSettings":{"id":"cs-1","columns":[
      {"id":"c-1","presentation":"Open"},{"id":"c-2","presentation":"Done"}]}}])");
  // Each column is written by its own request. Accepting c-1 and refusing c-2 makes the failure
  // fall in the middle of the sequence.
  yt.on("POST", "/api/agiles/1-1/columnSettings/columns/c-1", Reply::json("{}"));
  yt.on("POST", "/api/agiles/1-1/columnSettings/columns/c-2", Reply::error(403));
  // "Done=:5" leaves the minimum empty, and the parser accepts it: the error that comes back is
  // the server's refusal, not an invalid wip value.
  McpError e = error_of("update_board", R"({"board_name":"Team","wip":["Open=1:3","Done=:5"]})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_EQ(e.message,
            "permission denied: setting the WIP limit of column 'Done' on board 'Team' requires the 'Update Project' "
            "permission for your YouTrack account");
  // With WIP limits as the only change there is nothing to write on the board itself, so no empty
  // update is sent.
  EXPECT_TRUE(yt.requests("POST", "/api/agiles/1-1").empty());
  // Open was written before Done was refused, so a failed call can leave the earlier limits in
  // place.
  EXPECT_EQ(yt.requests("POST", "/api/agiles/1-1/columnSettings/columns/c-1").size(), 1u);
}

// Unlike create_board, this tool passes names on untrimmed. The fixture has no board called "
// Team", yet the call succeeds, so the name is not checked against the listing either.
TEST_F(BoardTools, SetIssueSprintSendsTheCommandWithTheNamesUnchanged) {
  yt.on("POST", "/api/commands", Reply::json("{}"));
  EXPECT_EQ(text("set_issue_sprint", R"({"issue_id":"P-1","board_name":" Team","sprint_name":"S 1"})"),
            "{\n  \"ok\": true,\n  \"issue_id\": \"P-1\",\n  \"board\": \" Team\",\n  \"sprint\": \"S 1\"\n}");
  std::vector<RecordedRequest> commands = yt.requests("POST", "/api/commands");
  ASSERT_EQ(commands.size(), 1u);
  // The braces keep a name containing spaces together as one value in the YouTrack command, so the
  // leading space of " Team" survives inside them.
  EXPECT_EQ(ordered_json::parse(commands[0].body),
            ordered_json::parse(R"({"query":"Board { Team} {S 1}","issues":[{"idReadable":"P-1"}]})"));

  yt.clear_journal();
  // Both names are blank here and the board is reported first. Whitespace alone counts as blank,
  // although a name that has other characters is sent with its spaces.
  EXPECT_EQ(error_of("set_issue_sprint", R"({"issue_id":"P-1","board_name":" ","sprint_name":" "})").message,
            "board name is required");
  EXPECT_EQ(error_of("set_issue_sprint", R"({"issue_id":"P-1","board_name":"B","sprint_name":" "})").message,
            "sprint name is required");
  EXPECT_TRUE(yt.journal().empty());
}

// Adds what the project, team and role tools read: an active project P, an archived project OLD,
// the team of P, two roles and three role assignments. The names resolve to ids through these
// collections, so the ids in the assignments must keep matching those of the users, roles and
// projects.
class ProjectTools : public ToolCallTest {
 protected:
  ProjectTools() {
    yt.collection("/api/admin/projects",
                  R"([{"id":"0-1","shortName":"P","name":"Proj"},{"id":"0-2","shortName":"OLD","archived":true}])");
    yt.on("GET", "/api/admin/projects/0-1/team", Reply::json(R"({"id":"t-1","name":"P Team","ringId":"r-1"})"));
    yt.collection("/api/admin/projects/0-1/team/users", R"([{"id":"1-1","login":"ann"}])");
    // This is the one place where ann has a full name, so the "Ann" expected in the team view has
    // to come from here. The membership tests script this same path.
    yt.collection("/api/admin/projects/0-1/team/ownUsers", R"([{"id":"1-1","login":"ann","fullName":"Ann"}])");
    yt.collection("/api/admin/projects/0-1/team/groups", "[]");
    yt.collection("/api/roles", R"([{"id":"r-1","name":"Developer"},{"id":"r-2","name":"Observer"}])");
    // Each assignment plays its own part: a-1 gives team member ann a role on P, a-2 gives a role
    // on P to eve, who is not in the team, and a-3 gives ann a role on OLD, which must stay out of
    // every answer about P.
    yt.collection("/api/assignedRoles", R"([
      {"id":"a-1","role":{"id":"r-1","name":"Developer"},"holder":{"id":"1-1","$type":"User"},
       "scope":{"project":{"id":"0-1","shortName":"P"}}},
      {"id":"a-2","role":{"id":"r-2","name":"Observer"},"holder":{"id":"1-5","$type":"User","name":"eve"},
       "scope":{"project":{"id":"0-1","shortName":"P"}}},
      {"id":"a-3","role":{"id":"r-2","name":"Observer"},"holder":{"id":"1-1","$type":"User"},
       "scope":{"project":{"id":"0-2","shortName":"OLD"}}}])");
    // Only ann and bob exist. Any other login gets a 404, which the role tool reports as a user
    // that was not found.
    yt.on("GET", "/api/users/{login}", [](const RecordedRequest& r) {
      if (r.capture("login") == "ann") return Reply::json(R"({"id":"1-1","login":"ann"})");
      if (r.capture("login") == "bob") return Reply::json(R"({"id":"1-7","login":"bob"})");
      return Reply::error(404);
    });
  }
};

TEST_F(ProjectTools, ReadingToolsReturnRecordsUnchanged) {
  ordered_json projects = json_of("list_projects", "{}");
  // Archived projects are listed too; OLD is not filtered out.
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[1]["archived"], true);
  EXPECT_EQ(json_of("get_project", R"({"short_name":"P"})")["id"], "0-1");
  // The fixture holds no VCS data for P, and the tool answers with an empty list rather than an
  // error.
  EXPECT_EQ(text("list_project_vcs_processors", R"({"short_name":"P"})"), "[]");

  // Short names are matched exactly, so a lowercase p, an empty name and a leading space must all
  // miss project P.
  const char* const missing[] = {"p", "", " P"};
  for (const char* name : missing) {
    SCOPED_TRACE(name);
    for (const char* tool : {"get_project", "list_project_states", "list_project_vcs_processors", "list_project_team"}) {
      ordered_json args{{"short_name", name}};
      EXPECT_EQ(error_of(tool, args.dump()).message, fmt::format("project '{}' not found", name));
    }
  }
}

TEST_F(ProjectTools, ListProjectStatesTakesTheFirstStateFieldWithValues) {
  // The scan skips the first entry because 'state' differs in case, skips the second because its
  // bundle has no values, and takes the third. The entry holding 'later' also matches but comes
  // after the winner, so its values are not merged in.
  yt.collection("/api/admin/projects/0-1/customFields", R"([
    {"field":{"name":"state"},"bundle":{"values":[{"name":"no"}]}},
    {"field":{"name":"State"},"bundle":{}},
    {"field":{"name":"State"},"bundle":{"values":[{"name":"Open","isResolved":false},{"name":"Done","isResolved":true}]}},
    {"field":{"name":"State"},"bundle":{"values":[{"name":"later"}]}}])");
  // The fake values have no description, so the empty strings are defaults filled in by the tool.
  EXPECT_EQ(text("list_project_states", R"({"short_name":"P"})"),
            "[\n  {\n    \"name\": \"Open\",\n    \"description\": \"\",\n    \"isResolved\": false\n  },\n"
            "  {\n    \"name\": \"Done\",\n    \"description\": \"\",\n    \"isResolved\": true\n  }\n]");
  // A project without a State field gives an empty list. 'Status' is not taken as a substitute.
  yt.collection("/api/admin/projects/0-1/customFields", R"([{"field":{"name":"Status"},"bundle":{"values":[]}}])");
  EXPECT_EQ(text("list_project_states", R"({"short_name":"P"})"), "[]");
}

TEST_F(ProjectTools, ListProjectTeamShowsMembersRolesAndOnRequestOthers) {
  ordered_json view = json_of("list_project_team", R"({"short_name":"P"})");
  // Iterating ordered_json follows insertion order, so the collected keys pin both which sections
  // appear and their sequence. Without the all flag, others is missing altogether rather than
  // empty.
  std::vector<std::string> keys;
  for (const auto& [key, value] : view.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("project", "team", "members", "roles"));
  // Roles are joined to members by holder id: a-1 is held by 1-1, which is ann. Her Observer role
  // from a-3 is absent because it belongs to OLD.
  EXPECT_EQ(view["members"], ordered_json::parse(
                                 R"([{"kind":"user","id":"1-1","name":"Ann","login":"ann","roles":["Developer"]}])"));
  // Assignments a-1 and a-2 remain and a-3 is dropped. The roles section includes eve's assignment
  // even though she is shown as a person only when all is set.
  ASSERT_EQ(view["roles"].size(), 2u);
  EXPECT_EQ(view["roles"][1]["id"], "a-2");

  ordered_json all = json_of("list_project_team", R"({"short_name":"P","all":true})");
  keys.clear();
  for (const auto& [key, value] : all.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("project", "team", "members", "others", "roles"));
  // Eve holds a role on P without being in its team. Her assignment carries no login, so it is
  // shown as an empty string.
  EXPECT_EQ(all["others"],
            ordered_json::parse(R"([{"kind":"user","id":"1-5","name":"eve","login":"","roles":["Observer"]}])"));
}

TEST_F(ProjectTools, TeamAndRoleToolsNeedExactlyOneOfUserOrGroup) {
  const char* const tools[] = {"add_project_team_member", "remove_project_team_member", "grant_project_role",
                               "revoke_project_role"};
  // The first choice passes both and the other two pass neither, because an explicit null counts
  // as absent.
  const char* const choices[] = {R"("user":"ann","group":"devs")", R"("user":null)", R"("group":null)"};
  for (const char* tool : tools) {
    for (const char* choice : choices) {
      SCOPED_TRACE(std::string(tool) + " " + choice);
      // In the format string the doubled braces are literal JSON braces and the single pair
      // receives the choice. The team tools are also given a role, which does not change their
      // answer.
      McpError e = error_of(tool, fmt::format(R"({{"short_name":"P","role":"Developer",{}}})", choice));
      EXPECT_EQ(e.code, kInvalidParams);
      EXPECT_EQ(e.message, "pass exactly one of `user` or `group`");
    }
  }
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(ProjectTools, TeamMembershipChangesAreReadBack) {
  yt.on("POST", "/api/admin/projects/0-1/team", Reply::json("{}"));
  // The replies are served in order: the first read shows ann alone, and the read after the POST
  // shows ann and bob, which is how the tool learns that the change took effect.
  yt.script("GET", "/api/admin/projects/0-1/team/ownUsers",
            {Reply::json(R"([{"id":"1-1","login":"ann"}])"),
             Reply::json(R"([{"id":"1-1","login":"ann"},{"id":"1-7","login":"bob"}])")});
  ordered_json team = json_of("add_project_team_member", R"({"short_name":"P","user":"bob"})");
  EXPECT_EQ(team["ownUsers"][1]["login"], "bob");
  std::vector<RecordedRequest> posts = yt.requests("POST", "/api/admin/projects/0-1/team");
  ASSERT_EQ(posts.size(), 1u);
  // The write carries the complete list of direct members, the existing 1-1 as well as the new
  // 1-7, not only the newcomer.
  EXPECT_EQ(ordered_json::parse(posts[0].body), ordered_json::parse(R"({"ownUsers":[{"id":"1-1"},{"id":"1-7"}]})"));

  // The team stays as it was: the write was accepted but not applied.
  yt.script("GET", "/api/admin/projects/0-1/team/ownUsers", {Reply::json(R"([{"id":"1-1","login":"ann"}])")});
  EXPECT_EQ(error_of("add_project_team_member", R"({"short_name":"P","user":"bob"})").message,
            "user 'bob' was not added to the 'P' team; the API accepted the request but the team is unchanged");
  // Ann is in the scripted list and bob is not, so this refusal and the next one are decided by
  // the current membership.
  EXPECT_EQ(error_of("add_project_team_member", R"({"short_name":"P","user":"ann"})").message,
            "user 'ann' is already a direct member of the 'P' team");
  EXPECT_EQ(error_of("remove_project_team_member", R"({"short_name":"P","user":"bob"})").message,
            "user 'bob' is not a direct member of the 'P' team");
  // Ann is still listed after the attempt, so the tool reports failure and points to the web UI
  // instead of claiming success.
  EXPECT_EQ(error_of("remove_project_team_member", R"({"short_name":"P","user":"ann"})").message,
            "user 'ann' could not be removed from the 'P' team via the API; remove it from Administration > "
            "Projects > P > Access in the web UI");
}

TEST_F(ProjectTools, RolesAreGrantedAndRevokedOnTheProjectOnly) {
  yt.on("POST", "/api/assignedRoles",
        Reply::json(R"({"id":"a-9","role":{"id":"r-2","name":"Observer"},"holder":{"id":"1-1","$type":"User"},
                       "scope":{"$type":"ProjectScope","project":{"id":"0-1","shortName":"P"}}})"));
  // Ann already holds Observer on OLD through a-3, which must not stand in the way of granting it
  // on P.
  ordered_json granted = json_of("grant_project_role", R"({"short_name":"P","role":"Observer","user":"ann"})");
  EXPECT_EQ(granted["role"]["id"], "r-2");
  std::vector<RecordedRequest> posts = yt.requests("POST", "/api/assignedRoles");
  ASSERT_EQ(posts.size(), 1u);
  // The role, the holder and the project are sent as ids resolved from their names, and the scope
  // limits the grant to project 0-1.
  EXPECT_EQ(ordered_json::parse(posts[0].body),
            ordered_json::parse(R"({"role":{"id":"r-2"},"holder":{"id":"1-1","$type":"User"},
                                    "scope":{"$type":"ProjectScope","project":{"id":"0-1"}}})"));

  // Role, holder and project together select a-1. It is the assignment that gets deleted, by its
  // own id, as the next check shows.
  EXPECT_EQ(text("revoke_project_role", R"({"short_name":"P","role":"Developer","user":"ann"})"),
            "{\n  \"project\": \"P\",\n  \"role\": \"Developer\",\n  \"holder\": \"user 'ann'\",\n  \"revoked\": true\n}");
  EXPECT_EQ(yt.requests("DELETE", "/api/assignedRoles/a-1").size(), 1u);

  struct Case {
    std::string tool;
    std::string arguments;
    std::string message;
  };
  // Bob exists but holds nothing on P, so his row tests the missing assignment and not a missing
  // user. An unknown role is answered with the available names in listing order.
  const Case refusals[] = {
      {"grant_project_role", R"({"short_name":"P","role":"Boss","user":"ann"})",
       "role 'Boss' not found; available roles: Developer, Observer"},
      {"grant_project_role", R"({"short_name":"P","role":"Observer","user":"nobody"})", "user 'nobody' not found"},
      {"revoke_project_role", R"({"short_name":"P","role":"Developer","user":"bob"})",
       "user 'bob' does not hold the 'Developer' role on 'P'"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(error_of(c.tool, c.arguments).message, c.message);
  }
}

// Registers no routes at all, since a dry run must be answered without asking YouTrack anything.
class DryRuns : public ToolCallTest {};

TEST_F(DryRuns, ReadOnlyToolsRefuseAndMutationsAnswerTheEnvelope) {
  const std::pair<std::string, std::string> reads[] = {
      {"list_boards", "{}"},
      {"get_board", R"({"board_name":"B"})"},
      {"list_sprints", R"({"board_name":"B"})"},
      {"list_projects", "{}"},
      {"get_project", R"({"short_name":"P"})"},
      {"list_project_states", R"({"short_name":"P"})"},
      {"list_project_vcs_processors", R"({"short_name":"P"})"},
      {"list_project_team", R"({"short_name":"P"})"},
  };
  for (const auto& [tool, arguments] : reads) {
    SCOPED_TRACE(tool);
    ordered_json args = ordered_json::parse(arguments);
    // The flag is added to arguments that are otherwise acceptable, so the refusal can only be
    // caused by dry_run.
    args["dry_run"] = true;
    McpError e = error_of(tool, args.dump());
    EXPECT_EQ(e.code, kInvalidParams);
    EXPECT_THAT(e.message, StartsWith("`" + tool + "` is a read-only tool"));
  }
  struct Write {
    std::string tool;
    std::string arguments;
    // The exact args text of the envelope. Names and ids are printed as given, so a blank board
    // shows up as extra spaces, and a missing user or group is left out. For update_board each
    // setting is reduced to true or false: wip is true for ["bad"] although a real call would
    // refuse it, and sprints reads false when false was passed.
    std::string summary;
  };
  // Arguments the logic would refuse: a dry run checks nothing.
  const Write writes[] = {
      {"create_board", R"({"name":"","projects":[]})", "board= projects="},
      {"delete_board", R"({"board_name":"B"})", "board=B"},
      {"update_board", R"({"board_name":"B","wip":["bad"],"sprints":false})",
       "board=B name=false owner=false projects=false column_field=false wip=true swimlane_field=false sprints=false "
       "estimation_field=false color_coding_field=false backlog=false visible_for=false updateable_by=false"},
      {"set_issue_sprint", R"({"issue_id":"P-1","board_name":" ","sprint_name":"S"})", "issue_id=P-1 board=  sprint=S"},
      {"add_project_team_member", R"({"short_name":"P","user":"a","group":"g"})", "short_name=P user=a group=g"},
      {"remove_project_team_member", R"({"short_name":"P"})", "short_name=P"},
      {"grant_project_role", R"({"short_name":"P","role":"R"})", "short_name=P role=R"},
      {"revoke_project_role", R"({"short_name":"P","role":"R","group":"g"})", "short_name=P role=R group=g"},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.tool);
    ordered_json args = ordered_json::parse(w.arguments);
    args["dry_run"] = true;
    EXPECT_EQ(json_of(w.tool, args.dump()),
              (ordered_json{{"dry_run", true}, {"applied", false}, {"tool", w.tool}, {"args", w.summary}}));
  }
  // One check covers both loops: neither the refused reads nor the planned writes may have sent a
  // request.
  EXPECT_TRUE(yt.journal().empty());
}

}  // namespace
}  // namespace orvane::mcp::testing
