/*
 * Runs the project list, show, create, delete and states commands against the fake instance from
 * the base fixture, comparing output text and the requests that reached the server. Reads use the
 * shared project collection; the user routes added here let create resolve a leader. Tests change
 * the fake as they go, by swapping a collection, overriding a route or ignoring writes, so later
 * expectations depend on earlier statements. Commands that must stop early are checked through an
 * empty journal or an empty writes() list.
 */
#include <gmock/gmock.h>

#include "project_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// Expected verbatim in the request targets of both list and create, so a change to the requested
// fields has to be made here as well.
constexpr std::string_view kProjectFields = "id,shortName,name,description,archived,leader(id,login,fullName,email,banned)";

class ProjectsTest : public ProjectCommandTest {
 protected:
  ProjectsTest() {
    yt.on("GET", "/api/users/{login}", [](const RecordedRequest& r) {
      if (r.capture("login") != "ann") return Reply::error(404);
      return Reply::json(R"({"id": "1-1", "login": "ann", "fullName": "Ann Lee"})");
    });
    // The pattern above matches this path too and would answer 404 for `me`; create without a
    // leader needs this reply and its id 1-9.
    yt.on("GET", "/api/users/me", Reply::json(R"({"id": "1-9", "login": "me", "fullName": "Me"})"));
  }
};

TEST_F(ProjectsTest, ListAndShow) {
  auto r = run({"project", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "+------------+---------+---------------+----------+-------------+-----+\n"
            "| SHORT NAME | NAME    | LEAD          | ARCHIVED | DESCRIPTION | ID  |\n"
            "+=====================================================================+\n"
            "| ABC        | Alpha   | Ann Lee (ann) |          | first       | 0-1 |\n"
            "|------------+---------+---------------+----------+-------------+-----|\n"
            "| OLD        | Old     |               | yes      |             | 0-2 |\n"
            "|------------+---------+---------------+----------+-------------+-----|\n"
            "| NOL        | No lead | bob           |          |             | 0-3 |\n"
            "+------------+---------+---------------+----------+-------------+-----+\n");
  // Exactly one target is expected: three projects come back for a page of 100, so no second page
  // is asked for.
  EXPECT_EQ(targets("GET", "/api/admin/projects"),
            std::vector<std::string>{fmt::format("/api/admin/projects?fields={}&$top=100&$skip=0", kProjectFields)});
  EXPECT_THAT(run({"project", "list", "--json", "-q"}).out, HasSubstr("\"shortName\": \"OLD\",\n    \"name\": \"Old\""));

  EXPECT_EQ(run({"project", "show", "ABC"}).out,
            "short name:  ABC\nname:        Alpha\nid:          0-1\narchived:    no\nleader:      Ann Lee (ann)\n"
            "description: first\n");
  // OLD has neither leader nor description in the fake's data; text output keeps their labels with
  // empty values, and NOL's JSON below fills absent fields with "" and false.
  EXPECT_EQ(run({"project", "show", "OLD"}).out,
            "short name:  OLD\nname:        Old\nid:          0-2\narchived:    yes\nleader:      \ndescription: \n");
  EXPECT_EQ(run({"project", "show", "NOL", "--json"}).out,
            "{\n  \"id\": \"0-3\",\n  \"shortName\": \"NOL\",\n  \"name\": \"No lead\",\n  \"description\": \"\",\n"
            "  \"archived\": false,\n  \"leader\": {\n    \"id\": \"1-2\",\n    \"login\": \"bob\",\n"
            "    \"fullName\": \"\",\n    \"email\": \"\",\n    \"banned\": false\n  }\n}\n");
  // Short names match exactly; a missing project is reported without a context.
  auto missing = run({"project", "show", "abc"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: project 'abc' not found\n");

  // Swaps the shared data for an empty list; the next override turns the same route into an error,
  // so no check after this point can use the three projects.
  yt.collection("/api/admin/projects", "[]");
  EXPECT_EQ(run({"project", "list"}).out, "No projects.\n");
  EXPECT_EQ(run({"project", "list", "--json"}).out, "[]\n");
  yt.on("GET", "/api/admin/projects", Reply::error(400));
  EXPECT_THAT(run({"project", "list"}).err, HasSubstr("Error: list projects\n\nCaused by:\n    HTTP 400"));
}

TEST_F(ProjectsTest, Create) {
  // Key, name and description have spaces around them to show trimming. A leader of blanks counts
  // as no leader, so the current user 1-9 is sent.
  auto r = run({"project", "create", "--key", " NEW ", "--name", " New ", "--leader", "  ", "--description", " d "});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(yt.requests("POST", "/api/admin/projects").size(), 1u);
  const auto post = yt.requests("POST", "/api/admin/projects")[0];
  EXPECT_EQ(post.target, fmt::format("/api/admin/projects?fields={}", kProjectFields));
  EXPECT_EQ(post.body, R"({"shortName":"NEW","name":"New","leader":{"id":"1-9"},"description":"d"})");
  // The text is compared up to the parenthesis because the id that follows is chosen by the fake.
  EXPECT_THAT(r.out, ::testing::StartsWith("Created project NEW ("));
  EXPECT_THAT(r.out, HasSubstr("| SHORT NAME | NAME |"));
  EXPECT_THAT(r.out, HasSubstr("| NEW        | New  |      |          | d           |"));

  // Quiet: no status line, the one-row table all the same; a template goes into the query.
  auto quiet = run({"-q", "project", "create", "--key", "Q", "--name", "Q", "--template", "kanban", "--leader", "ann"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_THAT(quiet.out, ::testing::StartsWith("+------------+"));
  // Index 1 is the second POST of this test, as the journal still has the first one.
  EXPECT_EQ(yt.requests("POST", "/api/admin/projects")[1].target,
            fmt::format("/api/admin/projects?fields={}&template=kanban", kProjectFields));
  EXPECT_EQ(yt.requests("POST", "/api/admin/projects")[1].body,
            R"({"shortName":"Q","name":"Q","leader":{"id":"1-1"}})");
  EXPECT_THAT(run({"-q", "project", "create", "--key", "J", "--name", "J", "--json"}).out,
              ::testing::StartsWith("{\n  \"id\": "));
}

TEST_F(ProjectsTest, CreateDryRunReadsButSendsNothing) {
  auto r = run({"--dry-run", "project", "create", "--key", "NEW", "--name", "New", "--leader", "ann", "--template",
                "scrum"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "DRY-RUN: would send POST /api/admin/projects?template=scrum\n"
            "payload: {\"shortName\":\"NEW\",\"name\":\"New\",\"leader\":{\"id\":\"1-1\"}}\n"
            "resolved: {\"leader\":\"ann\",\"leader_id\":\"1-1\",\"template\":\"scrum\"}\n");
  // Resolving the leader is a real read even in a dry run; the preview's leader_id 1-1 comes from
  // this GET.
  EXPECT_EQ(yt.requests("GET", "/api/users/ann").size(), 1u);
  // Without --leader and --template, resolved reports the current login `me` and a null template,
  // and the endpoint has no query.
  auto json = run({"--dry-run", "-q", "project", "create", "--key", "NEW", "--name", "New", "--json"});
  EXPECT_EQ(json.out,
            "{\n  \"project\": \"NEW\",\n  \"action\": \"create\",\n  \"dry_run\": true,\n"
            "  \"endpoint\": \"POST /api/admin/projects\",\n  \"payload\": {\n    \"shortName\": \"NEW\",\n"
            "    \"name\": \"New\",\n    \"leader\": {\n      \"id\": \"1-9\"\n    }\n  },\n  \"resolved\": {\n"
            "    \"leader\": \"me\",\n    \"leader_id\": \"1-9\",\n    \"template\": null\n  }\n}\n");
  EXPECT_EQ(run({"--dry-run", "-q", "project", "create", "--key", "NEW", "--name", "New"}).out, "");
  EXPECT_TRUE(writes().empty());
}

TEST_F(ProjectsTest, CreateFailures) {
  // Installed for all cases, though the first four fail earlier with their own causes; the last
  // one gets as far as the POST and shows the permission message.
  yt.on("POST", "/api/admin/projects", Reply::error(403));
  // The heading repeats the key as typed while the cause uses the trimmed one: " K" gives two
  // spaces in "create project  K" but 'K' below. A key of one space trims to nothing and is
  // refused. The duplicate check also applies to dry runs.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--key", " ", "--name", "N"}, "Error: create project  \n\nCaused by:\n    project key is required\n"},
      {{"--key", "K", "--name", ""}, "Error: create project K\n\nCaused by:\n    project name is required\n"},
      {{"--key", " ABC", "--name", "N", "--dry-run"},
       "Error: create project  ABC\n\nCaused by:\n    project 'ABC' already exists (0-1)\n"},
      {{"--key", "K", "--name", "N", "--leader", "zed"},
       "Error: create project K\n\nCaused by:\n    user 'zed' not found\n"},
      {{"--key", " K", "--name", "N"},
       "Error: create project  K\n\nCaused by:\n    permission denied: creating project 'K' requires the 'Create "
       "Project' permission for your YouTrack account\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"project", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ProjectsTest, DeleteAsksFirst) {
  struct Case {
    // Answers y and yes are accepted in either case and with surrounding spaces; the other inputs
    // decline, including end of input, shown by the empty string.
    std::string input;
    bool deletes;
  } cases[] = {{"n\n", false}, {"no\n", false}, {"\n", false}, {"", false},     {"maybe\n", false},
               {"ye\n", false}, {" y \n", true}, {"YES\n", true}};
  for (const auto& c : cases) {
    // Restores ABC for every round, since the " y " round deletes it and "YES" needs it again.
    yt.collection("/api/admin/projects", kProjects);
    yt.clear_journal();
    auto r = run_in({"project", "delete", "ABC"}, c.input);
    std::string label = ::testing::PrintToString(c.input);
    ASSERT_EQ(r.status, 0) << label << r.err;
    const std::string question = "Delete project ABC and every issue in it? [y/N] ";
    if (c.deletes) {
      EXPECT_EQ(r.out, question + "Deleted project ABC (0-1).\n") << label;
      EXPECT_EQ(writes(), std::vector<std::string>{"DELETE /api/admin/projects/0-1"}) << label;
    } else {
      EXPECT_EQ(r.out, question + "Aborted.\n") << label;
      EXPECT_TRUE(yt.journal().empty()) << label;  // the question comes before any read
    }
  }
  EXPECT_EQ(run_in({"-q", "project", "delete", "NOL"}, "n\n").out,
            "Delete project NOL and every issue in it? [y/N] Aborted.\n");
}

TEST_F(ProjectsTest, DeleteOutputsAndFailures) {
  auto json = run({"project", "delete", "OLD", "--json", "--yes", "-q"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\n  \"project\": \"OLD\",\n  \"action\": \"delete\",\n  \"id\": \"0-2\",\n  \"dry_run\": false,\n"
            "  \"ok\": true\n}\n");
  EXPECT_EQ(run({"project", "delete", "NOL", "--yes", "-q"}).out, "");
  // Quiet output says nothing, so the fake's own collection is searched to show that the project
  // is gone.
  EXPECT_EQ(yt.items("/api/admin/projects").find("NOL"), std::string::npos);

  yt.clear_journal();
  auto no_prompt = run({"project", "delete", "ABC", "--json"});
  EXPECT_EQ(no_prompt.status, 1);
  EXPECT_EQ(no_prompt.err, "Error: `project delete --json` requires --yes: there is nobody to prompt\n");
  EXPECT_TRUE(yt.journal().empty());

  // The DELETE now succeeds without removing anything, so the error can come only from looking the
  // project up again afterwards.
  yt.ignore_writes("/api/admin/projects");
  auto kept = run({"project", "delete", "ABC", "--yes"});
  EXPECT_EQ(kept.err,
            "Error: delete project ABC\n\nCaused by:\n    project 'ABC' was not deleted; the API accepted the request but "
            "the project still exists\n");
  yt.on("DELETE", "/api/admin/projects/{id}", Reply::error(403));
  EXPECT_THAT(run({"project", "delete", "ABC", "--yes"}).err,
              HasSubstr("permission denied: deleting project 'ABC' requires the 'Delete Project' permission"));
  // The fake still answers DELETE with 403, so a not-found message shows that the name lookup
  // comes first.
  EXPECT_EQ(run({"project", "delete", "ZZZ", "--yes"}).err,
            "Error: delete project ZZZ\n\nCaused by:\n    project 'ZZZ' not found\n");
}

TEST_F(ProjectsTest, DeleteDryRun) {
  // The endpoint has the real id 0-1, so a dry run looks the project up, and an unknown name fails
  // as in a real delete.
  EXPECT_EQ(run({"--dry-run", "project", "delete", "ABC"}).out, "DRY-RUN: would send DELETE /api/admin/projects/0-1\n");
  // No question under the dry-run flag, so --json needs no --yes.
  EXPECT_EQ(run({"--dry-run", "project", "delete", "ABC", "--json"}).out,
            "{\n  \"project\": \"ABC\",\n  \"action\": \"delete\",\n  \"dry_run\": true,\n"
            "  \"endpoint\": \"DELETE /api/admin/projects/0-1\",\n  \"payload\": null\n}\n");
  EXPECT_EQ(run({"--dry-run", "project", "delete", "ZZZ"}).err,
            "Error: delete project ZZZ\n\nCaused by:\n    project 'ZZZ' not found\n");
  EXPECT_TRUE(writes().empty());
}

TEST_F(ProjectsTest, States) {
  yt.on("GET", "/api/admin/projects/{id}/customFields", [](const RecordedRequest& r) {
    // Other projects get a lower-case `state` field with one nameless value, and the expected
    // result for OLD is that there are no states.
    if (r.capture("id") != "0-1") return Reply::json(R"([{"field": {"name": "state"}, "bundle": {"values": [{}]}}])");
    // Priority comes first to show that the State field is picked by name, not by position.
    return Reply::json(R"([
      {"field": {"name": "Priority"}, "bundle": {"values": [{"name": "High"}]}},
      {"field": {"name": "State"}, "bundle": {"values": [
        {"name": "Open", "description": "new work", "isResolved": false},
        {"name": "Done", "isResolved": true}]}}])");
  });
  EXPECT_EQ(run({"project", "states", "ABC"}).out,
            "+-------+----------+-------------+\n"
            "| STATE | RESOLVED | DESCRIPTION |\n"
            "+================================+\n"
            "| Open  |          | new work    |\n"
            "|-------+----------+-------------|\n"
            "| Done  | yes      |             |\n"
            "+-------+----------+-------------+\n");
  EXPECT_EQ(run({"project", "states", "ABC", "--json"}).out,
            "[\n  {\n    \"name\": \"Open\",\n    \"description\": \"new work\",\n    \"isResolved\": false\n  },\n"
            "  {\n    \"name\": \"Done\",\n    \"description\": \"\",\n    \"isResolved\": true\n  }\n]\n");
  EXPECT_EQ(run({"project", "states", "OLD"}).out, "No State values defined for OLD.\n");
  EXPECT_EQ(run({"project", "states", "OLD", "--json"}).out, "[]\n");
  EXPECT_EQ(run({"project", "states", "abc"}).err,
            "Error: list states for abc\n\nCaused by:\n    project 'abc' not found\n");
}

TEST_F(ProjectsTest, ConfigurationFailuresComeFirst) {
  // Blank values in the file count as unset, and the command stops before it contacts the fake.
  home.write("orvane.yml", "url: \ntoken: \n");
  auto r = run({"project", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: url and token must be set; run 'orvane auth login --base-url <url>'\n");
  // The bare fields form is checked only once the configuration has loaded.
  auto fields = CliRunner().home(home.path()).run({"--config", "/nonexistent/orvane.yml", "project", "fields"});
  EXPECT_EQ(fields.status, 1);
  // The file named by --config does not exist, so the load fails first and the missing short name
  // isn't reported.
  EXPECT_THAT(fields.err, ::testing::Not(HasSubstr("short name is required")));
  EXPECT_TRUE(yt.journal().empty());
}

}  // namespace
}  // namespace orvane::testing
