/*
 * Covers creating, updating and deleting issues, from the command line down to the exact JSON
 * bodies that reach the scripted server. Creating first looks up the project's internal id and
 * then posts. Updating may need two writes, a field post followed by a command, and the tests pin
 * their order and what happens when either fails. Deleting asks on standard output and reads the
 * answer from standard input. Dry runs are checked by an empty journal, which has to be cleared if
 * earlier runs in the test sent something.
 */
#include <gmock/gmock.h>

#include "issue_a_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// The query string expected on both the create and the update post. The two commands share it, so
// changing the requested fields means changing this one constant.
constexpr std::string_view kWriteFields =
    "?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name))";

// Offers one project whose short name ABC maps to the id 0-1, the value that create bodies must
// carry. The stored summary differs from the ones sent, so a test can tell that output is taken
// from the reply.
class CreateTest : public IssueTest {
 protected:
  CreateTest() {
    yt.collection("/api/admin/projects", R"([{"id":"0-1","shortName":"ABC","name":"Alpha"}])");
    yt.on("POST", "/api/issues", Reply::json(R"({"idReadable":"ABC-7","summary":"As stored","customFields":[]})"));
  }
};

TEST_F(CreateTest, PostsTheIssueAndPrintsIt) {
  // The padding shows which values are trimmed: summary and description go out as typed, even a
  // description of two spaces, while type and assignee lose their outer spaces.
  auto r = issue({"create", "--project", "ABC", "--summary", " Hello ", "--description", "  ", "--type", " Bug ",
                  "--assignee", " ann "});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Created ABC-7: As stored\n");
  EXPECT_EQ(targets("POST", "/api/issues"), std::vector<std::string>{"/api/issues" + std::string(kWriteFields)});
  EXPECT_EQ(bodies("POST", "/api/issues"),
            std::vector<std::string>{
                R"({"project":{"id":"0-1"},"summary":" Hello ","description":"  ","customFields":[)"
                R"({"name":"Type","$type":"SingleEnumIssueCustomField","value":{"name":"Bug"}},)"
                R"({"name":"Assignee","$type":"SingleUserIssueCustomField","value":{"login":"ann"}}]})"});

  // No description and blank type and assignee: those members are left out.
  yt.clear_journal();
  // An empty description is dropped, unlike the two spaces above, which were sent. Type and
  // assignee are empty once trimmed, and with neither left the customFields member disappears as
  // well.
  ASSERT_EQ(issue({"create", "--project", "ABC", "--summary", "S", "--description", "", "--type", "  ", "--assignee",
                   " "})
                .status,
            0);
  EXPECT_EQ(bodies("POST", "/api/issues"), std::vector<std::string>{R"({"project":{"id":"0-1"},"summary":"S"})"});

  // The description read from standard input.
  yt.clear_journal();
  ASSERT_EQ(issue({"create", "--project", "ABC", "--summary", "S", "--description-file", "-"}, {}, "line 1\n").status,
            0);
  EXPECT_EQ(bodies("POST", "/api/issues"),
            std::vector<std::string>{R"({"project":{"id":"0-1"},"summary":"S","description":"line 1\n"})"});
}

TEST_F(CreateTest, JsonAndQuiet) {
  // The reply holds no description, and the output still has the member, as an empty string.
  const std::string json =
      "{\n  \"idReadable\": \"ABC-7\",\n  \"summary\": \"As stored\",\n  \"description\": \"\",\n"
      "  \"customFields\": []\n}\n";
  const std::vector<std::string> line = {"create", "--project", "ABC", "--summary", "S"};
  auto with_json = line;
  with_json.push_back("--json");
  EXPECT_EQ(issue(with_json).out, json);
  EXPECT_EQ(issue(with_json, {"--quiet"}).out, json);
  auto quiet = issue(line, {"--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  // Three runs, three posts: neither --json nor --quiet keeps the issue from being created.
  EXPECT_EQ(yt.requests("POST", "/api/issues").size(), 3u);
}

TEST_F(CreateTest, RefusalsNameTheStep) {
  // With both values blank the summary is reported, so it is checked first. Blank values are
  // refused before the project list is read. The names ` ABC` and `abc` do cause a read and then
  // fail, because the short name is matched exactly, without trimming or case folding.
  struct Case {
    std::string project, summary, cause;
    bool projects_read;
  } cases[] = {
      {" ", " ", "summary is required", false},
      {"  ", "S", "project short name is required", false},
      {" ABC", "S", "project ' ABC' not found", true},
      {"abc", "S", "project 'abc' not found", true},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    auto r = issue({"create", "--project", c.project, "--summary", c.summary});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: create issue\n\nCaused by:\n    " + c.cause + "\n");
    // Both sides are negated: a case that reads the projects must not have an empty request list.
    EXPECT_EQ(yt.requests("GET", "/api/admin/projects").empty(), !c.projects_read) << c.cause;
    EXPECT_TRUE(yt.requests("POST", "/api/issues").empty());
  }
  yt.on("POST", "/api/issues", Reply::error(403));
  auto refused = issue({"create", "--project", "ABC", "--summary", "S"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("Error: create issue\n\nCaused by:\n    HTTP 403 from "));
  EXPECT_EQ(refused.out, "");

  // The two description options exclude each other, which the argument parser reports with status
  // 2.
  EXPECT_EQ(issue({"create", "--project", "ABC", "--summary", "S", "--description", "d", "--description-file", "-"})
                .status,
            2);
}

TEST_F(CreateTest, DryRunChecksNothing) {
  // An unknown project and a blank summary would both be refused in a real run. The dry run
  // accepts them, as it neither validates nor contacts the server.
  const std::vector<std::string> line = {"create", "--project", "NOPE", "--summary", " "};
  auto with_json = line;
  with_json.push_back("--json");
  // --json makes no difference here: a dry run of `create` prints the same plain line, which
  // --quiet then removes.
  for (const auto& args : {line, with_json}) {
    auto r = issue(args, {"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DRY-RUN: would POST /api/issues for project 'NOPE' with summary ' '\n");
  }
  EXPECT_EQ(issue(with_json, {"--dry-run", "--quiet"}).out, "");
  EXPECT_TRUE(yt.journal().empty());
}

class UpdateTest : public IssueTest {
 protected:
  UpdateTest() {
    yt.on("POST", "/api/issues/{id}", Reply::json(R"({"idReadable":"A-1","summary":"x"})"));
    yt.on("POST", "/api/commands", Reply::json("{}"));
  }
};

TEST_F(UpdateTest, FieldsThenOneCommand) {
  // The options are given in a scrambled order on purpose. The command string still comes out as
  // state, priority, type, assignee, and the assignee is written as `for ann`.
  auto r = issue({"update", "A-1", "--assignee", "ann", "--type", "Bug", "--summary", "New", "--description-file", "-",
                  "--priority", "Major", "--state", "In Progress"},
                 {}, "from stdin\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updated A-1.\n");
  // Compares the full sequence, so the field post must come first and the command second, with no
  // third request.
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/issues/A-1" + std::string(kWriteFields),
                                               "POST /api/commands"}));
  EXPECT_EQ(bodies("POST", "/api/issues/A-1"),
            std::vector<std::string>{R"({"summary":"New","description":"from stdin\n"})"});
  EXPECT_EQ(bodies("POST", "/api/commands"),
            std::vector<std::string>{
                R"({"query":"state In Progress priority Major type Bug for ann","issues":[{"idReadable":"A-1"}]})"});
}

TEST_F(UpdateTest, JsonReportsWhatWasSent) {
  // Giving an option is separate from giving it a value. An empty state counts as given but adds
  // nothing to the command, so no request goes out. A state of one space is kept, and `state `
  // plus that space gives two trailing spaces. An empty description or summary is still posted,
  // which clears that text.
  struct Case {
    std::vector<std::string> args;
    std::string input, json;
    std::vector<std::string> sent;
  } cases[] = {
      {{"--state", ""}, "",
       "{\n  \"id\": \"A-1\",\n  \"command\": \"\",\n  \"summary_updated\": false,\n  \"description_updated\": false\n}\n",
       {}},
      {{"--description-file", "-", "--state", " "}, "",
       "{\n  \"id\": \"A-1\",\n  \"command\": \"state  \",\n  \"summary_updated\": false,\n"
       "  \"description_updated\": true\n}\n",
       {"POST /api/issues/A-1" + std::string(kWriteFields), "POST /api/commands"}},
      {{"--summary", ""}, "",
       "{\n  \"id\": \"A-1\",\n  \"command\": \"\",\n  \"summary_updated\": true,\n  \"description_updated\": false\n}\n",
       {"POST /api/issues/A-1" + std::string(kWriteFields)}},
  };
  for (auto& c : cases) {
    yt.clear_journal();
    std::vector<std::string> args = {"update", "A-1", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = issue(args, {"--quiet"}, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.json);
    EXPECT_EQ(sent(), c.sent);
  }
  // The journal still holds the last case, whose empty summary is sent as an empty string and not
  // left out.
  EXPECT_EQ(bodies("POST", "/api/issues/A-1"), std::vector<std::string>{R"({"summary":""})"});
  // Nothing is posted for an empty state, yet the run succeeds and prints the usual line.
  EXPECT_EQ(issue({"update", "A-1", "--state", ""}).out, "Updated A-1.\n");
}

TEST_F(UpdateTest, NothingToUpdate) {
  // With no field option at all the command is refused, in contrast to `--state` with an empty
  // value, which is accepted. --json does not change the error text.
  for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--json"}}) {
    std::vector<std::string> args = {"update", "A-1"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = issue(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: no fields to update: pass --summary, --description, --description-file, --state, --priority, "
              "--type, or --assignee\n");
  }
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(UpdateTest, DryRunLines) {
  // The id is shown as typed, with its space, since no URL is built in a dry run.
  auto only_assignee = issue({"update", "A 1", "--assignee", "me"}, {"--dry-run"});
  EXPECT_EQ(only_assignee.out, "DRY-RUN: would update A 1\n  - POST /api/commands with `for me`\n");
  // Summary and description get a line each, although a real run sends them in one request. The
  // empty description is listed because the option was given.
  auto all = issue({"update", "A-1", "--summary", "s", "--description", "", "--state", "Open"}, {"--dry-run"});
  EXPECT_EQ(all.out,
            "DRY-RUN: would update A-1\n  - POST /api/issues/A-1 with new summary\n"
            "  - POST /api/issues/A-1 with new description\n  - POST /api/commands with `state Open`\n");
  // Quiet wins over --json in a dry run of `update`, while a real quiet run still prints its JSON.
  EXPECT_EQ(issue({"update", "A-1", "--summary", "s", "--json"}, {"--dry-run", "--quiet"}).out, "");
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(UpdateTest, FailuresStopLaterWrites) {
  yt.on("POST", "/api/commands", Reply::error(400));
  // The summary is written before the command is refused, and it is not rolled back: the one field
  // post stays in the journal. The JSON report is held back because the run as a whole failed.
  auto command_failed = issue({"update", "A-1", "--summary", "s", "--state", "Nope", "--json"});
  EXPECT_EQ(command_failed.status, 1);
  EXPECT_THAT(command_failed.err, HasSubstr("Error: apply command `state Nope`\n\nCaused by:\n    HTTP 400 from "));
  EXPECT_EQ(command_failed.out, "");
  EXPECT_EQ(yt.requests("POST", "/api/issues/A-1").size(), 1u);

  yt.clear_journal();
  yt.on("POST", "/api/issues/{id}", Reply::error(404));
  // When the first write fails, the command is not attempted, so the state remains unchanged.
  auto fields_failed = issue({"update", "A-1", "--summary", "s", "--state", "Open"});
  EXPECT_THAT(fields_failed.err, HasSubstr("Error: update top-level fields\n\nCaused by:\n    HTTP 404 from "));
  EXPECT_TRUE(yt.requests("POST", "/api/commands").empty());
}

class DeleteTest : public IssueTest {
 protected:
  DeleteTest() { yt.on("DELETE", "/api/issues/{id}", Reply::json("")); }
};

TEST_F(DeleteTest, AsksUnlessYes) {
  // The answer is trimmed and compared without regard to case, and only `y` and `yes` are
  // accepted: ` YeS ` deletes, `ye` and `yes please` do not. End of input counts as a refusal.
  // Declining is a normal outcome with status 0.
  struct Case {
    std::string answer;
    bool deletes;
  } cases[] = {
      {" YeS \n", true}, {"y\n", true}, {"Y", true},          {"ye\n", false},
      {"yes please\n", false}, {"n\n", false}, {"\n", false}, {"", false},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    auto r = issue({"delete", "A-1"}, {}, c.answer);
    EXPECT_EQ(r.status, 0) << r.err;
    // The prompt ends without a line break, and the piped answer is not echoed, so the result
    // follows on the same line.
    EXPECT_EQ(r.out, c.deletes ? "Delete issue A-1? [y/N] Deleted issue A-1.\n" : "Delete issue A-1? [y/N] Aborted.\n")
        << c.answer;
    EXPECT_EQ(yt.requests("DELETE", "/api/issues/A-1").size(), c.deletes ? 1u : 0u) << c.answer;
  }

  yt.clear_journal();
  // The id is percent-encoded in the path, where a raw slash would start a new segment: `A 1/2`
  // becomes `A%201%2F2`. The message keeps the typed form.
  auto yes = issue({"delete", "A 1/2", "-y"});
  EXPECT_EQ(yes.out, "Deleted issue A 1/2.\n");
  EXPECT_EQ(sent(), std::vector<std::string>{"DELETE /api/issues/A%201%2F2"});
}

TEST_F(DeleteTest, QuietStillAsksDryRunNever) {
  // --quiet drops the success line but neither the prompt nor `Aborted.`.
  EXPECT_EQ(issue({"delete", "A-1"}, {"--quiet"}, "no\n").out, "Delete issue A-1? [y/N] Aborted.\n");
  EXPECT_EQ(issue({"delete", "A-1"}, {"--quiet"}, "yes\n").out, "Delete issue A-1? [y/N] ");
  // Of the two quiet runs above, just the one answered with yes sent a request.
  EXPECT_EQ(yt.requests("DELETE", "/api/issues/A-1").size(), 1u);

  yt.clear_journal();
  for (std::vector<std::string> args : {std::vector<std::string>{"delete", "A-1"}, {"delete", "A-1", "--yes"}}) {
    // An answer is supplied, but a dry run does not prompt, so the output is the same with and
    // without --yes.
    auto r = issue(args, {"--dry-run"}, "yes\n");
    EXPECT_EQ(r.out, "DRY-RUN: would DELETE /api/issues/A-1\n");
  }
  EXPECT_EQ(issue({"delete", "A-1"}, {"--dry-run", "--quiet"}).out, "");
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(DeleteTest, RefusedDelete) {
  yt.on("DELETE", "/api/issues/{id}", Reply::error(404));
  auto r = issue({"delete", "A-9", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: delete A-9\n\nCaused by:\n    HTTP 404 from "));
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace orvane::testing
