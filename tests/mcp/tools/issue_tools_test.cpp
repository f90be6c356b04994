// The issue reading, writing, command, custom-field, history and timeline
// tools, called through the router against the fake YouTrack.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcp/tools/issue_tools_fixture.h"

namespace orvane::mcp::issue_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// This string is compared character for character with the request target, so its order and
// punctuation count. It is the selection in `kWriteFields` plus a trailing `assignee(...)`, and
// the tests expect its commas and parentheses unencoded in the URL.
constexpr std::string_view kSearchFields =
    "idReadable,summary,customFields(name,value(login,fullName,presentation,name)),assignee(fullName,login)";
// Create and update must both ask for exactly this selection, so a change to what the write tools
// read back has to be made here as well.
constexpr std::string_view kWriteFields = "idReadable,summary,customFields(name,value(login,fullName,presentation,name))";

// The message is compared for equality, not by prefix. A change to the wording in the server
// therefore has to be repeated here. The tool name fills the single `{}` at the start.
std::string read_only_refusal(std::string_view tool) {
  return fmt::format(
      "`{}` is a read-only tool and never writes to YouTrack, so `dry_run` does not apply to it; call it without "
      "`dry_run` to get the same result. Pass `dry_run: true` to a mutating tool (e.g. `apply_command`, "
      "`update_issue`, `delete_issue`) to preview a write.",
      tool);
}

using DispatchTest = IssueToolTest;

// No reply is registered with the fake, because the refusal has to come before the tool talks to
// YouTrack. The other arguments are there so that `dry_run` is what the call is refused for.
TEST_F(DispatchTest, ReadOnlyToolsRefuseDryRunBeforeAnyRequest) {
  const std::pair<const char*, const char*> cases[] = {
      {"get_issue", R"({"issue_id":"A-1","dry_run":true})"},
      {"search_issues", R"({"dry_run":true})"},
      {"list_issue_custom_fields", R"({"issue_id":"A-1","dry_run":true})"},
      {"get_issue_activities", R"({"issue_id":"A-1","dry_run":true})"},
      {"get_issue_timeline", R"({"query":"x","dry_run":true})"},
      {"list_link_types", R"({"dry_run":true})"},
      {"list_issue_links", R"({"issue_id":"A-1","dry_run":true})"},
      {"list_issue_attachments", R"({"issue_id":"A-1","dry_run":true})"},
      {"get_issue_attachment", R"({"issue_id":"A-1","attachment_id":"9-1","dry_run":true})"},
  };
  // Failures inside the loop come from shared helpers, so the trace is what tells which tool was
  // being called.
  for (const auto& [tool, arguments] : cases) {
    SCOPED_TRACE(tool);
    McpError e = error_of(tool, arguments);
    EXPECT_EQ(e.code, kInvalidParams);
    EXPECT_EQ(e.message, read_only_refusal(tool));
  }
  // The journal is not cleared between the calls, so this one check covers the whole loop.
  EXPECT_TRUE(sent().empty());
}

// A dry run answers before the values are looked at. A blank summary, which `CreateRefusals` shows
// to be an error in a real call, still gets an envelope here. For create, the project " " printed
// between `project=` and the next separator gives the two spaces in `project=
// has_description=false`.
TEST_F(DispatchTest, WriteToolsAnswerDryRunWithTheEnvelopeAlone) {
  struct Case {
    const char* tool;
    const char* arguments;  // values the logic would refuse are not checked
    const char* summary;
  } cases[] = {
      {"create_issue", R"({"project_short_name":" ","summary":" ","dry_run":true})", "project=  has_description=false"},
      {"update_issue", R"({"issue_id":"A-1","summary":"s","dry_run":true})",
       "issue_id=A-1 has_summary=true has_description=false"},
      {"delete_issue", R"({"issue_id":"A-1","dry_run":true})", "issue_id=A-1"},
      {"clear_issue_field", R"({"issue_id":"A-1","field_name":"Priority","dry_run":true})",
       "issue_id=A-1 field_name=Priority"},
      {"set_issue_schedule", R"({"issue_id":"A-1","dry_run":true})", "issue_id=A-1"},
      {"link_issues", R"({"issue_id":"A-1","link_type":"nope","target_issue_id":"B-1","dry_run":true})",
       "issue_id=A-1 link_type=nope target_issue_id=B-1"},
      {"remove_issue_link", R"({"issue_id":"A-1","link_type":"x","target_issue_id":"B-1","dry_run":true})",
       "issue_id=A-1 link_type=x target_issue_id=B-1"},
      {"add_issue_attachment", R"({"issue_id":"A-1","file_path":"/nope","content":"!","dry_run":true})",
       "issue_id=A-1 from_path=true from_content=true"},
      {"delete_issue_attachment", R"({"issue_id":"A-1","attachment_id":"9-1","dry_run":true})",
       "issue_id=A-1 attachment_id=9-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // `ordered_json` keeps the order of insertion and the comparison is on the dumped text, so key
    // order and the two-space indent are part of what is expected. There is no `preview` member,
    // unlike the envelope of `apply_command`.
    ordered_json expected = {{"dry_run", true}, {"applied", false}, {"tool", c.tool}, {"args", c.summary}};
    EXPECT_EQ(text(c.tool, c.arguments), expected.dump(2));
  }
  EXPECT_TRUE(sent().empty());
}

using IssueReadTest = IssueToolTest;

// Three stages share one fixture: all reads succeed, then the links read fails, then the issue
// read fails. A failed side read costs only its own section and adds a warning, while a failed
// issue read fails the whole call.
TEST_F(IssueReadTest, GetIssueGathersEverythingAndNamesTheFailedReads) {
  // The reply carries an `assignee` on purpose: the check below expects the tool to leave it out
  // of the answer.
  yt.on("GET", "/api/issues/{id}",
        Reply::json(R"({"idReadable":"A-1","summary":"s","description":"d","assignee":{"login":"x"},
                        "customFields":[{"name":"State","value":{"name":"Open"}}]})"));
  yt.on("GET", "/api/issues/{id}/comments",
        Reply::json(R"([{"id":"c1","created":1,"updated":2,"text":"t","author":{"login":"ann","fullName":"Ann"}}])"));
  yt.on("GET", "/api/issues/{id}/timeTracking/workItems", Reply::json("[]"));
  yt.on("GET", "/api/issues/{id}/sprints", Reply::json(R"([{"id":"s1","name":"S1"}])"));
  // The link has no `direction` member, yet the answer must say OUTWARD and use the
  // `sourceToTarget` phrase as its verb. This pins what the tool assumes when the server leaves
  // the direction out.
  yt.on("GET", "/api/issues/{id}/links",
        Reply::json(R"([{"linkType":{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for",
                                     "directed":true},"issues":[{"idReadable":"B-1","summary":"b"}]}])"));

  // The blank and the slash in the id would break the path if sent raw. The explicit `dry_run` of
  // false shows that a read-only tool refuses the flag only when it is true.
  ordered_json got = json_of("get_issue", R"({"issue_id":"A 1/2","dry_run":false})");
  // The answer is parsed into `ordered_json`, so iterating gives the members in the order they
  // were written, and `ElementsAre` checks that order along with the names.
  std::vector<std::string> members;
  for (const auto& [key, value] : got.items()) members.push_back(key);
  EXPECT_THAT(members, ElementsAre("issue", "comments", "workItems", "sprints", "links", "warnings"));
  EXPECT_EQ(got["issue"]["idReadable"], "A-1");
  EXPECT_FALSE(got["issue"].contains("assignee"));
  EXPECT_EQ(got["comments"][0]["id"], "c1");
  EXPECT_EQ(got["workItems"], ordered_json::array());
  // The sprint reply has no `isCurrent`, so the false seen here was filled in by the tool.
  EXPECT_EQ(got["sprints"][0]["isCurrent"], false);
  EXPECT_EQ(got["links"][0]["direction"], "OUTWARD");
  EXPECT_EQ(got["links"][0]["verb"], "depends on");
  EXPECT_EQ(got["warnings"], ordered_json::array());
  // The id is one path segment, percent-encoded.
  EXPECT_THAT(sent().front(), StartsWith("GET /api/issues/A%201%2F2?fields="));

  // Registering the route again replaces its earlier reply, which the rest of this test relies on.
  // The other routes keep answering, so the comments must still be there while the links fall back
  // to an empty array.
  yt.on("GET", "/api/issues/{id}/links", Reply::error(403));
  got = json_of("get_issue", R"({"issue_id":"A-1"})");
  EXPECT_EQ(got["comments"].size(), 1u);
  EXPECT_EQ(got["links"], ordered_json::array());
  // This is an `ASSERT` because the next line indexes the first warning, which must not happen
  // when the array is empty.
  ASSERT_EQ(got["warnings"].size(), 1u);
  EXPECT_THAT(got["warnings"][0].get<std::string>(), StartsWith("links: HTTP 403 from "));

  // Without the issue itself there is nothing to attach warnings to, so the 404 becomes the error
  // of the call and its message names the full URL.
  yt.on("GET", "/api/issues/{id}", Reply::error(404));
  McpError e = error_of("get_issue", R"({"issue_id":"A-9"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 404 from " + url("/api/issues/A-9?fields=")));
}

// The `query` parameter is sent even when the caller gives none, while `$top` and `$skip` appear
// only when given. Zero counts as given, so `{"top":0}` ends in `&query=&$top=0`. The query text
// is percent-encoded without trimming: two blanks become `%20%20`, and `: ` becomes `%3A%20`.
TEST_F(IssueReadTest, SearchSendsOnePageRequestAsAsked) {
  struct Case {
    const char* arguments;
    std::string query_part;  // after "&query="
  } cases[] = {
      {"{}", ""},
      {R"({"top":0})", "&$top=0"},
      {R"({"skip":5})", "&$skip=5"},
      {R"({"query":"project: PROJ State: Open #Unresolved","top":3,"skip":6})",
       "project%3A%20PROJ%20State%3A%20Open%20%23Unresolved&$top=3&$skip=6"},
      {R"({"query":"  "})", "%20%20"},
  };
  // An empty result keeps the journal to the search request alone, since each hit would bring a
  // sprint read with it.
  yt.on("GET", "/api/issues", Reply::json("[]"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // `sent()` lists everything since the last clear, so without this the second case would also
    // see the request of the first.
    yt.clear_journal();
    EXPECT_EQ(text("search_issues", c.arguments), "[]");
    EXPECT_THAT(sent(), ElementsAre(fmt::format("GET /api/issues?fields={}&query={}", kSearchFields, c.query_part)));
  }
}

// Sprints are read once per hit. A hit whose sprints cannot be read stays in the result without a
// `sprints` member, so A-1 with its 404 is still listed beside A-2. A failure of the search itself
// is an error of the call.
TEST_F(IssueReadTest, SearchAddsSprintsAndSkipsThoseItCannotRead) {
  yt.on("GET", "/api/issues",
        Reply::json(R"([{"idReadable":"A-1","summary":"a","assignee":{"login":"x"}},{"idReadable":"A-2","summary":"b"}])"));
  yt.on("GET", "/api/issues/A-1/sprints", Reply::error(404));
  yt.on("GET", "/api/issues/A-2/sprints", Reply::json(R"([{"id":"s1","name":"S1"}])"));
  ordered_json got = json_of("search_issues", R"({"query":"x"})");
  ASSERT_EQ(got.size(), 2u);
  // Equality of `ordered_json` objects takes member order into account, so this pins the order
  // too. The description and custom fields that the reply lacks are filled in, and the assignee is
  // dropped.
  EXPECT_EQ(got[0], ordered_json::parse(R"({"idReadable":"A-1","summary":"a","description":"","customFields":[]})"));
  // The server sent just an id and a name. The remaining four members are defaults, written out so
  // that a sprint has the same shape whatever was sent.
  EXPECT_EQ(got[1]["sprints"], ordered_json::parse(
                                   R"([{"id":"s1","name":"S1","isCurrent":false,"start":null,"finish":null,"archived":false}])"));

  yt.on("GET", "/api/issues", Reply::error(400));
  McpError e = error_of("search_issues", R"({"query":"bad ("})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 400 from "));
}

using IssueWriteTest = IssueToolTest;

// Type and assignee are trimmed before they are sent, but the description is not: " Bug " becomes
// "Bug", while a description of two blanks goes out unchanged.
TEST_F(IssueWriteTest, CreateSendsTheTrimmedTypeAndAssigneeAndAnswersTheIssue) {
  // The tool takes a short name but the create body needs the project's id, so the project list
  // must be answered first. Here "P" resolves to "0-1".
  yt.on("GET", "/api/admin/projects", Reply::json(R"([{"id":"0-1","shortName":"P","name":"Proj"}])"));
  yt.on("POST", "/api/issues",
        Reply::json(R"({"idReadable":"P-7","summary":"s","customFields":[{"name":"Type","value":{"name":"Bug"}}]})"));
  ordered_json got = json_of("create_issue", R"({"project_short_name":"P","summary":"s","description":"  ",
                                                 "issue_type":" Bug ","assignee":" ann "})");
  // The answer is built from the server's reply, not from the arguments. The two blanks sent as
  // the description therefore do not come back.
  EXPECT_EQ(got, ordered_json::parse(R"({"idReadable":"P-7","summary":"s","description":"",
                                         "customFields":[{"name":"Type","value":{"name":"Bug"}}]})"));
  auto posts = yt.requests("POST", "/api/issues");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, fmt::format("/api/issues?fields={}", kWriteFields));
  // Type and assignee travel as custom fields, each with the `$type` that matches its kind: an
  // enum value is given by name, a user by login. Array order counts in the comparison, so Type
  // has to come before Assignee.
  EXPECT_EQ(ordered_json::parse(posts[0].body), ordered_json::parse(R"({"project":{"id":"0-1"},"summary":"s",
      "description":"  ","customFields":[
        {"name":"Type","$type":"SingleEnumIssueCustomField","value":{"name":"Bug"}},
        {"name":"Assignee","$type":"SingleUserIssueCustomField","value":{"login":"ann"}}]})"));

  // Without a description, type or assignee the body names none of them.
  yt.clear_journal();
  // The returned text is not needed, but `text` still reports a failure if the call goes wrong. A
  // blank `issue_type` counts as not given, so no `customFields` member is expected at all.
  text("create_issue", R"({"project_short_name":"P","summary":"s","description":"","issue_type":"  "})");
  EXPECT_EQ(body_of("POST", "/api/issues"), ordered_json::parse(R"({"project":{"id":"0-1"},"summary":"s"})"));
}

// The summary is checked before the project, as the second case shows: both are blank and the
// summary is the one reported. A blank project name is refused without a request, but " P " is
// looked up untrimmed and so does not match "P".
TEST_F(IssueWriteTest, CreateRefusals) {
  yt.on("GET", "/api/admin/projects", Reply::json(R"([{"id":"0-1","shortName":"P","name":"Proj"}])"));
  struct Case {
    const char* arguments;
    const char* message;
    // True when the refusal can only be reached after reading the project list.
    bool reads_projects;
  } cases[] = {
      {R"({"project_short_name":"P","summary":"  "})", "summary is required", false},
      {R"({"project_short_name":" ","summary":" "})", "summary is required", false},
      {R"({"project_short_name":"  ","summary":"s"})", "project short name is required", false},
      {R"({"project_short_name":" P ","summary":"s"})", "project ' P ' not found", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    yt.clear_journal();
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments. These refusals carry the internal error code, not the invalid-parameters one.
    EXPECT_EQ(error_of("create_issue", c.arguments), (McpError{kInternalError, c.message, std::nullopt}));
    // Both sides are compared as booleans, so a project read that should not happen fails the test
    // just as a missing one does.
    EXPECT_EQ(yt.requests("GET", "/api/admin/projects").empty(), !c.reads_projects);
    EXPECT_TRUE(yt.requests("POST", "/api/issues").empty());
  }
}

// Nothing is trimmed and nothing is added: " x " is sent with its blanks, and members that were
// not given are absent from the body. An update with no members is not refused, and still posts
// `{}`.
TEST_F(IssueWriteTest, UpdateSendsExactlyTheGivenMembers) {
  yt.on("POST", "/api/issues/{id}", Reply::json(R"({"idReadable":"A-1","summary":"new"})"));
  struct Case {
    const char* arguments;
    const char* body;
  } cases[] = {
      {R"({"issue_id":"A-1"})", "{}"},
      {R"({"issue_id":"A-1","summary":""})", R"({"summary":""})"},
      {R"({"issue_id":"A-1","summary":" x ","description":"d"})", R"({"summary":" x ","description":"d"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    yt.clear_journal();
    // The same answer is expected in each case because it comes from the fixed reply, not from the
    // arguments.
    EXPECT_EQ(json_of("update_issue", c.arguments),
              ordered_json::parse(R"({"idReadable":"A-1","summary":"new","description":"","customFields":[]})"));
    EXPECT_EQ(body_of("POST", "/api/issues/A-1"), ordered_json::parse(c.body));
    EXPECT_EQ(yt.requests("POST", "/api/issues/A-1")[0].target, fmt::format("/api/issues/A-1?fields={}", kWriteFields));
  }
}

// The id in the answer is the caller's own spelling, with the lower case of "a-1" kept. The
// literal comparison also pins member order and indentation.
TEST_F(IssueWriteTest, DeleteEchoesTheIdAsGiven) {
  yt.on("DELETE", "/api/issues/{id}", Reply::json(""));
  EXPECT_EQ(text("delete_issue", R"({"issue_id":"a-1"})"), "{\n  \"ok\": true,\n  \"deleted_issue_id\": \"a-1\"\n}");
  EXPECT_THAT(sent(), ElementsAre("DELETE /api/issues/a-1"));

  yt.on("DELETE", "/api/issues/{id}", Reply::error(404));
  McpError e = error_of("delete_issue", R"({"issue_id":"A-404"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 404 from " + url("/api/issues/A-404") + ": "));
}

using CommandTest = IssueToolTest;

// Neither argument is trimmed, in the body or in the echo. A real run must not call the assist
// endpoint first: the command is posted once and YouTrack decides whether it is valid.
TEST_F(CommandTest, ApplySendsTheCommandOnceAndEchoesTheArguments) {
  yt.on("POST", "/api/commands", Reply::json("{}"));
  ordered_json got = json_of("apply_command", R"({"issue_id":" A-1 ","command":" State Fixed "})");
  // The compact dump is compared as text, so the order of the echoed members is checked as well.
  EXPECT_EQ(got.dump(), R"({"ok":true,"issue_id":" A-1 ","command":" State Fixed "})");
  EXPECT_EQ(body_of("POST", "/api/commands"),
            ordered_json::parse(R"({"query":" State Fixed ","issues":[{"idReadable":" A-1 "}]})"));
  EXPECT_TRUE(yt.requests("POST", "/api/commands/assist").empty());

  yt.on("POST", "/api/commands", Reply::error(400));
  McpError e = error_of("apply_command", R"({"issue_id":"A-1","command":"State Nope"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 400 from " + url("/api/commands") + ": "));
}

// Unlike the dry runs in `DispatchTest`, this one does make a request, to the assist endpoint,
// which parses the command. Markup is stripped from the descriptions by cutting from `<` to the
// next `>`: "a < b > c" becomes "a  c" with two blanks. An unclosed `<em` is cut to the end,
// leaving the blank before it. One command with an error is enough to set `has_errors`.
TEST_F(CommandTest, DryRunPreviewsTheServersParseInsideTheEnvelope) {
  struct Case {
    const char* reply;
    const char* preview;
  } cases[] = {
      {R"({"commands":[{"description":"Set <b>State</b> to <i>Fixed</i> <em","error":false},
                       {"description":"a < b > c","error":true,"delete":true}],"comment":"hidden"})",
       R"({"endpoint":"/api/commands/assist","has_errors":true,"commands":[
            {"description":"Set State to Fixed ","error":false,"delete":false},
            {"description":"a  c","error":true,"delete":true}]})"},
      {R"({"commands":[]})", R"({"endpoint":"/api/commands/assist","has_errors":false,"commands":[]})"},
      {R"({})", R"({"endpoint":"/api/commands/assist","has_errors":false,"commands":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    yt.clear_journal();
    // The reply is replaced for each case. A missing `commands` array has to give the same preview
    // as an empty one, and a missing `delete` reads as false.
    yt.on("POST", "/api/commands/assist", Reply::json(c.reply));
    ordered_json got = json_of("apply_command", R"({"issue_id":"A-1","command":"State Fixed","dry_run":true})");
    ordered_json expected = {{"dry_run", true},
                             {"applied", false},
                             {"tool", "apply_command"},
                             {"args", "issue_id=A-1 command=State Fixed"},
                             {"preview", ordered_json::parse(c.preview)}};
    EXPECT_EQ(got, expected);
    // This must be the only request: a post to `/api/commands` would mean that the dry run had
    // changed the issue. The comment is asked for, but the "hidden" one in the first reply must
    // not show up in the preview.
    EXPECT_THAT(sent(), ElementsAre("POST /api/commands/assist?fields=commands(description,error,delete),comment"));
    EXPECT_EQ(body_of("POST", "/api/commands/assist"),
              ordered_json::parse(R"({"query":"State Fixed","issues":[{"idReadable":"A-1"}]})"));
  }

  // A successful status with an unreadable body fails the call. The caller does not get an
  // envelope that lacks its preview.
  yt.on("POST", "/api/commands/assist", Reply::text(200, "not json", "application/json"));
  McpError e = error_of("apply_command", R"({"issue_id":"A-1","command":"x","dry_run":true})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("decode response from "));
}

using FieldToolTest = IssueToolTest;

// Values pass through without conversion: the period keeps its `$type` and the date stays a number
// of milliseconds. A field sent without a value is listed with null, so it can still be seen that
// the field exists.
TEST_F(FieldToolTest, ListShowsTheValuesAsSent) {
  yt.on("GET", "/api/issues/A-1",
        Reply::json(R"({"customFields":[{"name":"Estimation","value":{"$type":"PeriodValue","minutes":90}},
                                         {"name":"Due date","value":1700000000000},{"name":"Tags"}]})"));
  EXPECT_EQ(json_of("list_issue_custom_fields", R"({"issue_id":"A-1"})"),
            ordered_json::parse(R"([{"name":"Estimation","value":{"$type":"PeriodValue","minutes":90}},
                                    {"name":"Due date","value":1700000000000},{"name":"Tags","value":null}])"));
  // An issue without a `customFields` member gives an empty list, not an error.
  yt.on("GET", "/api/issues/A-1", Reply::json(R"({"idReadable":"A-1"})"));
  EXPECT_EQ(text("list_issue_custom_fields", R"({"issue_id":"A-1"})"), "[]");
}

// Clearing is a write of null to the named field. The name is sent and echoed exactly as given, so
// the leading blank in " AI Agent" must survive both ways.
TEST_F(FieldToolTest, ClearSendsNullAndEchoes) {
  yt.on("POST", "/api/issues/{id}", Reply::json("{}"));
  EXPECT_EQ(text("clear_issue_field", R"({"issue_id":"A-1","field_name":" AI Agent"})"),
            ordered_json::parse(R"({"ok":true,"issue_id":"A-1","field_name":" AI Agent","value":null})").dump(2));
  EXPECT_EQ(body_of("POST", "/api/issues/A-1"),
            ordered_json::parse(
                R"({"customFields":[{"name":" AI Agent","$type":"SingleEnumIssueCustomField","value":null}]})"));

  // No project can be taken from the id, so the first refusal stands.
  yt.on("POST", "/api/issues/{id}", Reply::error(400));
  // The id "17" has no project part before a dash, as "A-1" does. The check on the project list
  // below confirms that no lookup followed the refusal.
  McpError e = error_of("clear_issue_field", R"({"issue_id":"17","field_name":"X"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 400 from "));
  EXPECT_TRUE(yt.requests("GET", "/api/admin/projects").empty());
}

// The start date goes first, then the due date, each as its own post to the issue, and the
// estimation goes through a command. Each date is parsed just before its write, so a due date of
// `02.01.2024` is refused after the start date has been stored. Nothing is rolled back.
TEST_F(FieldToolTest, ScheduleWritesInOrderAndStopsAtTheFirstFailure) {
  yt.on("POST", "/api/issues/{id}", Reply::json("{}"));
  yt.on("POST", "/api/commands", Reply::json("{}"));
  // The date cases that reach a write all use 2 January, so one constant serves for every body.
  // Dates are sent as milliseconds at midnight UTC.
  constexpr std::int64_t kJan2 = 1704153600000;  // 2024-01-02T00:00:00Z
  // An estimation of 0 counts as given and sends `Estimation 0m`. When both dates name the same
  // field "D", two writes are made, but `applied` holds the key once because it is an object keyed
  // by field name.
  struct Case {
    const char* arguments;
    std::optional<McpError> error;
    // Parsed only when no error is expected, so the failing cases can leave it without valid JSON.
    const char* applied;                // when it succeeds
    std::vector<std::string> writes;    // field names of the date bodies, in order
    std::vector<std::string> commands;  // command texts
  } cases[] = {
      {R"({"issue_id":"A-1"})",
       McpError{kInvalidParams, "provide at least one of start_date, due_date, or estimation_minutes", std::nullopt},
       "", {}, {}},
      {R"({"issue_id":"A-1","estimation_minutes":0})", std::nullopt, R"({"Estimation":"0m"})", {}, {"Estimation 0m"}},
      {R"({"issue_id":"A-1","start_date":"2024-01-02","due_date":"2024-01-02","estimation_minutes":90})",
       std::nullopt, R"({"Start date":"2024-01-02","Due date":"2024-01-02","Estimation":"90m"})",
       {"Start date", "Due date"}, {"Estimation 90m"}},
      {R"({"issue_id":"A-1","start_date":"2024-01-02","due_date":"2024-01-02","start_date_field":"D",
           "due_date_field":"D"})",
       std::nullopt, R"({"D":"2024-01-02"})", {"D", "D"}, {}},
      {R"({"issue_id":"A-1","start_date":"","estimation_minutes":5})",
       McpError{kInternalError, "expected YYYY-MM-DD, got ``", std::nullopt}, "", {}, {}},
      {R"({"issue_id":"A-1","start_date":"2024-01-02","due_date":"02.01.2024"})",
       McpError{kInternalError, "expected YYYY-MM-DD, got `02.01.2024`", std::nullopt}, "", {"Start date"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    yt.clear_journal();
    if (c.error) {
      EXPECT_EQ(error_of("set_issue_schedule", c.arguments), *c.error);
    } else {
      ordered_json expected = {{"ok", true}, {"issue_id", "A-1"}, {"applied", ordered_json::parse(c.applied)}};
      EXPECT_EQ(text("set_issue_schedule", c.arguments), expected.dump(2));
    }
    // The writes are collected for failing cases too, which is what proves how far a schedule got
    // before it stopped.
    std::vector<std::string> writes;
    for (const auto& r : yt.requests("POST", "/api/issues/A-1")) {
      ordered_json field = ordered_json::parse(r.body)["customFields"][0];
      EXPECT_EQ(field["$type"], "DateIssueCustomField");
      // Checked for each write, so a start date and a due date given as the same day must both
      // arrive as the same instant.
      EXPECT_EQ(field["value"], kJan2);
      writes.push_back(field["name"]);
    }
    EXPECT_EQ(writes, c.writes);
    std::vector<std::string> commands;
    for (const auto& r : yt.requests("POST", "/api/commands")) commands.push_back(ordered_json::parse(r.body)["query"]);
    EXPECT_EQ(commands, c.commands);
  }
}

using HistoryToolTest = IssueToolTest;

// Builds a JSON array of `count` activities that carry only an id, so `activities(2)` holds "a0"
// and "a1". Leaving the other members out lets the test see which ones the tool fills in.
std::string activities(int count) {
  ordered_json all = ordered_json::array();
  for (int i = 0; i < count; ++i) all.push_back({{"id", fmt::format("a{}", i)}});
  return all.dump();
}

// Pages hold 100 entries whatever the limit. A limit of 150 takes two pages and cuts the 200
// entries to 150. With exactly 100 available and a limit of 500, the full first page cannot show
// that it was the last, so a second request is needed to find the end. A limit of 0 still makes
// one request and returns nothing.
TEST_F(HistoryToolTest, ActivitiesReadPagesUntilTheLimit) {
  struct Case {
    int available;
    const char* arguments;
    std::size_t returned;
    std::size_t requests;
  } cases[] = {
      {250, R"({"issue_id":"A-1"})", 100, 1},       {250, R"({"issue_id":"A-1","limit":150})", 150, 2},
      {250, R"({"issue_id":"A-1","limit":0})", 0, 1}, {100, R"({"issue_id":"A-1","limit":500})", 100, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The collection is set anew for each case because the number available differs. The journal
    // is then cleared so that the request count belongs to this case alone.
    yt.collection("/api/issues/A-1/activities", activities(c.available));
    yt.clear_journal();
    ordered_json got = json_of("get_issue_activities", c.arguments);
    EXPECT_EQ(got.size(), c.returned);
    auto requests = yt.requests("GET", "/api/issues/A-1/activities");
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_THAT(requests[0].target, HasSubstr("&$top=100&$skip=0"));
    // No category filter was asked for, so the parameter has to be absent from the URL.
    EXPECT_THAT(requests[0].target, ::testing::Not(HasSubstr("categories")));
  }
  // Every member is written, in this order, whatever the server sent.
  yt.collection("/api/issues/A-1/activities", activities(1));
  const ordered_json one = json_of("get_issue_activities", R"({"issue_id":"A-1"})");
  std::vector<std::string> members;
  for (const auto& [key, value] : one[0].items()) members.push_back(key);
  EXPECT_THAT(members, ElementsAre("id", "timestamp", "author", "category", "field", "added", "removed"));

  // A page that cannot be read is an error of the call. It is not answered as an empty history.
  yt.on("GET", "/api/issues/{id}/activities", Reply::error(404));
  McpError e = error_of("get_issue_activities", R"({"issue_id":""})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 404 from " + url("/api/issues//activities?fields=")));
}

// Giving both selectors is refused before either is checked for content, so even an unusable pair
// gets the "not both" message. An empty id list or a blank query on its own counts as no selector.
TEST_F(HistoryToolTest, TimelineNeedsExactlyOneUsableSelector) {
  const std::string both = "provide either query or issue_ids, not both";
  const std::string none = "provide a non-empty query or issue_ids";
  // The `\t` stays as two characters in the raw string and becomes a tab when the JSON is parsed,
  // so that case covers white space other than blanks.
  const std::pair<const char*, const std::string*> cases[] = {
      {R"({"query":"x","issue_ids":["A-1"]})", &both}, {R"({"query":"","issue_ids":[]})", &both},
      {R"({"issue_ids":[]})", &none},                  {R"({"query":" \t "})", &none},
      {R"({})", &none},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(error_of("get_issue_timeline", arguments), (McpError{kInvalidParams, *message, std::nullopt}));
  }
  EXPECT_TRUE(sent().empty());
}

// Entries come in the order of the selector, and an id given twice gives two equal entries. One
// issue that cannot be read fails the whole timeline, where a search would only drop the sprints
// it could not read.
TEST_F(HistoryToolTest, TimelineEntriesFollowTheSelectorAndSettings) {
  constexpr std::int64_t kJan1 = 1704067200000;  // 2024-01-01T00:00:00Z
  // The JSON goes through `fmt::format` to insert the date, so each literal brace is doubled and
  // the lone `{}` after "Begin" is the placeholder.
  yt.on("GET", "/api/issues/A-1", Reply::json(fmt::format(R"({{"idReadable":"A-1","summary":"a","customFields":[
      {{"name":"Begin","value":{}}},{{"name":"Estimation","value":{{"minutes":90}}}}],
      "links":[{{"direction":"OUTWARD","linkType":{{"name":"Depend","sourceToTarget":"Depends On",
                 "targetToSource":"is required for"}},"issues":[{{"idReadable":"B-1"}}]}}]}})", kJan1)));
  yt.on("GET", "/api/issues/B-1", Reply::json(R"({"idReadable":"B-1"})"));
  // The custom start field has to be named, since the issue stores its date under "Begin". A
  // `minutes_per_day` of 0 is treated as 1: 90 minutes become 90 days, and 2024-01-01 plus 90 days
  // is 2024-03-31.
  ordered_json got = json_of("get_issue_timeline",
                             R"({"issue_ids":["A-1","B-1","A-1"],"start_date_field":"Begin","minutes_per_day":0})");
  ASSERT_EQ(got["entries"].size(), 3u);
  // `end_date_stored` is false because the end was worked out from the estimation and not read
  // from a field. The outward link makes B-1 a dependency although its verb is written "Depends
  // On" with capitals.
  EXPECT_EQ(got["entries"][0], ordered_json::parse(R"({"id":"A-1","summary":"a","start_date":"2024-01-01",
      "estimation_minutes":90,"end_date":"2024-03-31","end_date_stored":false,"dependencies":["B-1"],"children":[]})"));
  // Without dates or an estimation those members are left out, not written as null. The two arrays
  // stay even when empty.
  EXPECT_EQ(got["entries"][1], ordered_json::parse(R"({"id":"B-1","summary":"","dependencies":[],"children":[]})"));
  EXPECT_EQ(got["entries"][2], got["entries"][0]);

  // A query is sent as given, blanks included; no match gives no entries.
  yt.on("GET", "/api/issues", Reply::json("[]"));
  yt.clear_journal();
  EXPECT_EQ(json_of("get_issue_timeline", R"({"query":" #Unresolved "})"), ordered_json::parse(R"({"entries":[]})"));
  // The query is used only to find ids, so `idReadable` is all it asks for; the details come from
  // one read per issue. With no match, that leaves this single request.
  EXPECT_THAT(sent(), ElementsAre("GET /api/issues?fields=idReadable&query=%20%23Unresolved%20&$top=100&$skip=0"));

  // A-1 can still be read, so the error must come from the second issue, and its URL in the
  // message tells the caller which id was at fault.
  yt.on("GET", "/api/issues/B-1", Reply::error(404));
  McpError e = error_of("get_issue_timeline", R"({"issue_ids":["A-1","B-1"]})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 404 from " + url("/api/issues/B-1?fields=")));
}

}  // namespace
}  // namespace orvane::mcp::issue_testing
