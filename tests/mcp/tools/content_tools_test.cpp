// The server, user, comment, work-item, tag and article tools through the
// router: their answers, the requests behind them, dry runs and failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcp/tools/content_fixture.h"

namespace orvane::mcp::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A record with all five fields the user tools ask for. It serves as the reply for a single user
// and, wrapped in brackets, as the whole user listing.
const char* const kUser = R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x","banned":false})";

// Registers nothing of its own, so each test states the routes it depends on. Tools are called
// through the helpers of ToolCallTest: text and json_of expect success, error_of expects a
// failure, and call returns the raw outcome for results that fit neither. The journal of yt shows
// what was sent, and tests that make several calls clear it to look at one call alone.
class ContentTools : public ToolCallTest {};

TEST_F(ContentTools, ReadingToolsAnswerRecordsFromOneRead) {
  yt.on("GET", "/api/config", Reply::json(R"({"version":"2026.1"})"));
  yt.on("GET", "/api/users/{login}", Reply::json(kUser));
  // This path also fits the {login} pattern above. The expected answer has the login me, so the
  // literal route must win. Full name, email and banned are left out to show that they default to
  // two empty strings and false.
  yt.on("GET", "/api/users/me", Reply::json(R"({"id":"1-2","login":"me"})"));
  yt.collection("/api/users", std::string("[") + kUser + "]");
  yt.on("GET", "/api/issues/P-1", Reply::json(R"({"id":"2-1","idReadable":"P-1"})"));
  yt.collection("/api/issues/P-1/comments", R"([{"id":"4-1","text":"hi","author":{"login":"ann"}}])");
  yt.collection("/api/issues/P-1/timeTracking/workItems",
                R"([{"id":"8-1","date":5,"duration":{"minutes":90,"presentation":"1h 30m"},"text":"w"}])");
  // Two tags share the name x, and the listing must return both rather than merge them.
  yt.collection("/api/tags", R"([{"id":"6-1","name":"x"},{"id":"6-2","name":"x"}])");
  yt.collection("/api/issues/P-1/tags", R"([{"id":"6-1","name":"x"}])");
  yt.collection("/api/articles", R"([{"id":"9-1","idReadable":"KB-A-1","summary":"S"}])");

  struct Case {
    std::string tool;
    std::string arguments;
    // An empty string leaves the text unchecked, so a row can test the request alone.
    std::string text;      // whole answer, when given
    std::string target;    // the first request
  };
  // The login "a b/c" must be escaped to a%20b%2Fc, or its slash would split the path. For
  // list_users an empty query is left out of the URL, the limit defaults to 100, and the skip
  // argument leaves no trace in the request, while a top of 0 is sent as 0 and not replaced by the
  // default. list_work_items does send an offset, starting at 0.
  const Case cases[] = {
      {"get_server_version", "{}", "{\n  \"version\": \"2026.1\",\n  \"build\": null\n}",
       "/api/config?fields=version,build"},
      {"get_current_user", "{}",
       "{\n  \"id\": \"1-2\",\n  \"login\": \"me\",\n  \"fullName\": \"\",\n  \"email\": \"\",\n  \"banned\": false\n}",
       "/api/users/me?fields=id,login,fullName,email,banned"},
      {"get_user", R"({"login":"a b/c"})", "", "/api/users/a%20b%2Fc?fields=id,login,fullName,email,banned"},
      {"list_users", R"({"query":"","skip":3})", "", "/api/users?fields=id,login,fullName,email,banned&$top=100"},
      {"list_users", R"({"query":"in: x","top":0})", "",
       "/api/users?fields=id,login,fullName,email,banned&$top=0&query=in%3A%20x"},
      {"list_comments", R"({"issue_id":"P-1"})",
       "[\n  {\n    \"id\": \"4-1\",\n    \"created\": null,\n    \"updated\": null,\n    \"text\": \"hi\",\n"
       "    \"author\": {\n      \"login\": \"ann\",\n      \"fullName\": \"\"\n    }\n  }\n]",
       ""},
      {"list_work_items", R"({"issue_id":"P-1"})", "",
       "/api/issues/P-1/timeTracking/workItems?fields=id,date,duration(minutes,presentation),author(login,fullName),"
       "text&$top=100&$skip=0"},
      {"list_tags", "{}",
       "[\n  {\n    \"id\": \"6-1\",\n    \"name\": \"x\"\n  },\n  {\n    \"id\": \"6-2\",\n    \"name\": \"x\"\n  }\n]",
       ""},
      {"list_issue_tags", R"({"issue_id":"P-1"})", "[\n  {\n    \"id\": \"6-1\",\n    \"name\": \"x\"\n  }\n]", ""},
      {"list_articles", R"({"top":5})", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    // Clearing the journal makes its first entry the first request of this row.
    yt.clear_journal();
    std::string answer = text(c.tool, c.arguments);
    if (!c.text.empty()) {
      EXPECT_EQ(answer, c.text);
    }
    // Stops the test if nothing was sent, since front() on an empty journal would be undefined.
    ASSERT_FALSE(yt.journal().empty());
    if (!c.target.empty()) {
      EXPECT_EQ(yt.journal().front().target, c.target);
    }
  }

  // A listed article carries its defaults for what the listing leaves out.
  nlohmann::ordered_json articles = json_of("list_articles", "{}");
  ASSERT_EQ(articles.size(), 1u);
  // The default depends on the kind of field: text becomes an empty string, a list an empty array
  // and a missing person null.
  EXPECT_EQ(articles[0]["content"], "");
  EXPECT_EQ(articles[0]["tags"], nlohmann::ordered_json::array());
  EXPECT_TRUE(articles[0]["reporter"].is_null());
}

TEST_F(ContentTools, ReadOnlyToolsRefuseDryRunWithoutAnyRequest) {
  // The arguments are complete for each tool, so adding dry_run is the only possible reason for a
  // refusal.
  const std::pair<std::string, std::string> calls[] = {
      {"get_server_version", "{}"},          {"get_current_user", "{}"},
      {"get_user", R"({"login":"a"})"},      {"list_users", "{}"},
      {"list_comments", R"({"issue_id":"P-1"})"}, {"list_work_items", R"({"issue_id":"P-1"})"},
      {"list_tags", "{}"},                   {"list_issue_tags", R"({"issue_id":"P-1"})"},
      {"list_articles", "{}"},               {"get_article", R"({"id":"KB-A-1"})"},
  };
  for (const auto& [tool, arguments] : calls) {
    SCOPED_TRACE(tool);
    nlohmann::ordered_json args = nlohmann::ordered_json::parse(arguments);
    args["dry_run"] = true;
    McpError e = error_of(tool, args.dump());
    EXPECT_EQ(e.code, kInvalidParams);
    EXPECT_THAT(e.message, StartsWith("`" + tool + "` is a read-only tool"));
  }
  // No routes are registered in this test, and the journal is checked once for all the calls
  // together.
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(ContentTools, WritingToolsAnswerDryRunWithTheEnvelopeAndSendNothing) {
  struct Case {
    std::string tool;
    std::string arguments;
    // The exact args text. Free text is never repeated: "secret words" is reported only as
    // has_text=true, and an empty description as has_description=false. Identifiers and tag names
    // appear as given, blanks included, and create_article leaves its summary out altogether.
    std::string summary;
  };
  // Arguments the tools would refuse: under a dry run nothing is checked.
  const Case cases[] = {
      {"add_comment", R"({"issue_id":"P-1","text":"secret words"})", "issue_id=P-1 has_text=true"},
      {"add_work_item", R"({"issue_id":"P-1","minutes":0,"description":""})",
       "issue_id=P-1 minutes=0 has_description=false"},
      {"delete_work_item", R"({"issue_id":"P-1","work_item_id":"8-1"})", "issue_id=P-1 work_item_id=8-1"},
      {"add_issue_tag", R"({"issue_id":"P-1","tag":"  "})", "issue_id=P-1 tag=  "},
      {"remove_issue_tag", R"({"issue_id":"P-1","tag":"x"})", "issue_id=P-1 tag=x"},
      {"create_article", R"({"project_short_name":" ","summary":" ","content":"body"})",
       "project=  has_content=true"},
      {"update_article", R"({"id":"KB-A-1"})", "article_id=KB-A-1 has_summary=false has_content=false"},
      {"delete_article", R"({"id":"KB-A-1"})", "article_id=KB-A-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    nlohmann::ordered_json args = nlohmann::ordered_json::parse(c.arguments);
    args["dry_run"] = true;
    nlohmann::ordered_json envelope = json_of(c.tool, args.dump());
    nlohmann::ordered_json expected = {{"dry_run", true}, {"applied", false}, {"tool", c.tool}, {"args", c.summary}};
    // The envelope is compared whole, so applied must be false and no extra field may appear.
    EXPECT_EQ(envelope, expected);
  }
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(ContentTools, WritingToolsSendOneWriteAndEchoTheirArguments) {
  yt.on("POST", "/api/issues/{id}/comments", Reply::json(R"({"id":"4-9"})"));
  yt.on("POST", "/api/issues/{id}/timeTracking/workItems", Reply::json("{}"));
  // The delete replies have an empty body, which the tools must take as success without trying to
  // read a record from it.
  yt.on("DELETE", "/api/issues/{id}/timeTracking/workItems/{item}", Reply::json(""));
  yt.on("DELETE", "/api/articles/{id}", Reply::json(""));
  // create_article turns the short name KB into the id 0-1 through this listing, so it sends a
  // read before its write.
  yt.collection("/api/admin/projects", R"([{"id":"0-1","shortName":"KB"}])");
  yt.on("POST", "/api/articles", Reply::json(R"({"id":"9-2","idReadable":"KB-A-2","summary":" S "})"));
  // The update is answered with a partial article, without even a readable id, and the tool must
  // still accept it.
  yt.on("POST", "/api/articles/{id}", Reply::json(R"({"id":"9-2","summary":""})"));

  struct Case {
    std::string tool;
    std::string arguments;
    std::string text;
    std::string request;  // method and target of the write
    std::string body;     // "" for none
  };
  // Values go out as given: 125 minutes become "125m" and are not split into hours, and a comment
  // with empty text is still sent. A description of one space passes, and the summary " S " keeps
  // its spaces. An empty parent_id means no parent, so the body has no such key, and missing
  // content is sent as an empty string. For update_article an empty summary counts as a change,
  // unlike an absent one. Ids are escaped in the path but echoed unescaped in the answer.
  const Case cases[] = {
      {"add_comment", R"({"issue_id":"P 1/x","text":""})", "{\n  \"ok\": true,\n  \"issue_id\": \"P 1/x\"\n}",
       "POST /api/issues/P%201%2Fx/comments?fields=id,text", R"({"text":""})"},
      {"add_work_item", R"({"issue_id":"P-1","minutes":125,"description":" "})",
       "{\n  \"ok\": true,\n  \"issue_id\": \"P-1\",\n  \"minutes\": 125\n}",
       "POST /api/issues/P-1/timeTracking/workItems?fields=date,duration(minutes),author(login),text",
       R"({"duration":{"presentation":"125m"},"text":" "})"},
      {"delete_work_item", R"({"issue_id":"P-1","work_item_id":"8/1"})",
       "{\n  \"ok\": true,\n  \"deleted_work_item_id\": \"8/1\"\n}",
       "DELETE /api/issues/P-1/timeTracking/workItems/8%2F1", ""},
      {"delete_article", R"({"id":"KB-A-1"})", "{\n  \"ok\": true,\n  \"deleted_article_id\": \"KB-A-1\"\n}",
       "DELETE /api/articles/KB-A-1", ""},
      {"create_article", R"({"project_short_name":"KB","summary":" S ","parent_id":""})", "",
       "POST /api/articles?fields=id,idReadable,summary,content,updated,created,hasChildren,"
       "parentArticle(id,idReadable,summary),project(id,shortName,name),tags(id,name),visibility,"
       "reporter(login,fullName)",
       R"({"project":{"id":"0-1"},"summary":" S ","content":""})"},
      {"update_article", R"({"id":"KB-A-2","summary":""})", "", "", R"({"summary":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    yt.clear_journal();
    std::string answer = text(c.tool, c.arguments);
    if (!c.text.empty()) {
      EXPECT_EQ(answer, c.text);
    }
    // A local copy of the journal, which keeps the reference taken from it below valid.
    std::vector<RecordedRequest> journal = yt.journal();
    ASSERT_FALSE(journal.empty());
    // The write is the last request, not the first, because a tool may look something up
    // beforehand, as create_article does with its project.
    const RecordedRequest& write = journal.back();
    if (!c.request.empty()) {
      EXPECT_EQ(write.method + " " + write.target, c.request);
    }
    if (!c.body.empty()) {
      // Bodies are compared as parsed JSON, so whitespace in the serialized request does not
      // matter.
      EXPECT_EQ(nlohmann::ordered_json::parse(write.body), nlohmann::ordered_json::parse(c.body));
    }
  }
}

TEST_F(ContentTools, FailuresBecomeErrorsWithTheOperationsText) {
  // Every login and every issue is missing here, which makes the last two rows fail at the server
  // while the others are refused from their arguments.
  yt.on("GET", "/api/users/{login}", Reply::error(404));
  yt.on("GET", "/api/issues/{id}", Reply::error(404));
  struct Case {
    std::string tool;
    std::string arguments;
    int code;
    std::string message;  // the start of it
    bool requests;        // whether anything was sent
  };
  // The first row has two faults, and the message shows that minutes are checked before the
  // description; likewise create_article checks the project before the summary. An empty
  // description is refused here, although the single space in the test above was accepted. For
  // list_comments the 404 comes from the issue itself, so the issue is read before its comments.
  const Case cases[] = {
      {"add_work_item", R"({"issue_id":"P-1","minutes":0,"description":""})", kInternalError,
       "minutes must be positive", false},
      {"add_work_item", R"({"issue_id":"P-1","minutes":5,"description":""})", kInternalError,
       "description is required", false},
      {"update_article", R"({"id":"KB-A-1"})", kInternalError,
       "nothing to update: pass at least one of summary, content", false},
      {"create_article", R"({"project_short_name":" ","summary":" "})", kInternalError,
       "project short name is required", false},
      {"create_article", R"({"project_short_name":"KB","summary":" "})", kInternalError,
       "article summary is required", false},
      {"get_user", R"({"login":"nobody"})", kInternalError, "HTTP 404 from " + yt.base_url() + "/api/users/nobody",
       true},
      {"list_comments", R"({"issue_id":"P-9"})", kInternalError, "HTTP 404 from " + yt.base_url() + "/api/issues/P-9",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    yt.clear_journal();
    McpError e = error_of(c.tool, c.arguments);
    EXPECT_EQ(e.code, c.code);
    // Only the start is compared, which leaves any further detail after the URL of an HTTP failure
    // open.
    EXPECT_THAT(e.message, StartsWith(c.message));
    // Ties each refusal to its stage: argument errors must send nothing, while the 404 rows must
    // have sent something.
    EXPECT_EQ(!yt.journal().empty(), c.requests);
  }

  // Arguments that do not decode never reach the logic; the client sees a
  // tool result marked as an error.
  const std::pair<std::string, std::string> undecodable[] = {
      {"add_work_item", R"({"issue_id":"P-1","minutes":-5,"description":"d"})"},
      {"list_users", R"({"top":1.5})"},
      {"get_user", "{}"},
  };
  yt.clear_journal();
  // The rows cover a negative number, a fraction where a whole number is needed and a missing
  // required argument. Minutes of -5 fail here, while minutes of 0 decode and are refused later by
  // the tool's own check.
  for (const auto& [tool, arguments] : undecodable) {
    SCOPED_TRACE(tool + " " + arguments);
    // This goes through call because the outcome holds a value with is_error set. error_of would
    // fail on an outcome that holds a value, and text would fail on is_error.
    ToolOutcome outcome = call(tool, arguments);
    // The outcome is dereferenced on the next line, so the test must stop here if it holds an
    // error instead.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->is_error);
    ASSERT_EQ(outcome->texts.size(), 1u);
    EXPECT_THAT(outcome->texts[0], StartsWith("failed to deserialize parameters: "));
  }
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(ContentTools, ListCommentsIgnoresAFailedCommentRead) {
  yt.on("GET", "/api/issues/P-1", Reply::json(R"({"id":"2-1","idReadable":"P-1"})"));
  // The issue is readable but its comments are refused. The tool answers with an empty list,
  // whereas a missing issue is an error, so an empty answer does not prove that there are no
  // comments.
  yt.on("GET", "/api/issues/P-1/comments", Reply::error(403));
  EXPECT_EQ(text("list_comments", R"({"issue_id":"P-1"})"), "[]");
}

TEST_F(ContentTools, AddIssueTagAttachesAnExistingTagOrCreatesOneWhenAsked) {
  yt.collection("/api/tags", R"([{"id":"6-1","name":"urgent"}])");
  // The tag is attached by id, so the handler reads the id from the body and answers with the
  // matching name: "urgent" for 6-1 and "new" for any other.
  yt.on("POST", "/api/issues/{id}/tags", [](const RecordedRequest& r) {
    nlohmann::ordered_json body = nlohmann::ordered_json::parse(r.body);
    std::string id = body["id"];
    return Reply::json(nlohmann::ordered_json{{"id", id}, {"name", id == "6-1" ? "urgent" : "new"}}.dump());
  });

  // " urgent " is trimmed and matches the existing tag, so create has no effect and created is
  // false.
  EXPECT_EQ(json_of("add_issue_tag", R"({"issue_id":"P-1","tag":" urgent ","create":true})"),
            (nlohmann::ordered_json{{"issue_id", "P-1"}, {"tag", {{"id", "6-1"}, {"name", "urgent"}}}, {"created", false}}));
  EXPECT_EQ(yt.requests("POST", "/api/tags").size(), 0u);

  // No tag is called new, so this call makes two writes: one to create the tag and one to attach
  // it to the issue.
  nlohmann::ordered_json created = json_of("add_issue_tag", R"({"issue_id":"P-1","tag":"new","create":true})");
  EXPECT_EQ(created["created"], true);
  std::vector<RecordedRequest> creates = yt.requests("POST", "/api/tags");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(nlohmann::ordered_json::parse(creates[0].body), (nlohmann::ordered_json{{"name", "new"}}));
  // The fake assigns the id of the new tag, so it is looked up instead of written out. Index 1 is
  // the entry after urgent, and the match proves that the attached tag is the one just created.
  EXPECT_EQ(created["tag"]["id"], nlohmann::ordered_json::parse(yt.items("/api/tags"))[1]["id"]);

  // The earlier calls left requests behind. Clearing them lets the next check prove that a blank
  // name is refused before anything is sent, and keeps the creation above out of the final check.
  yt.clear_journal();
  EXPECT_EQ(error_of("add_issue_tag", R"({"issue_id":"P-1","tag":" \t","create":true})").message,
            "tag name is required");
  EXPECT_TRUE(yt.journal().empty());

  // Without create, a near miss is refused. 'Urg' is not accepted as urgent, which is offered only
  // as a suggestion.
  McpError missing = error_of("add_issue_tag", R"({"issue_id":"P-1","tag":"Urg"})");
  EXPECT_EQ(missing.code, kInternalError);
  EXPECT_EQ(missing.message,
            "no tag named 'Urg' exists (did you mean: urgent); pass --create (CLI) or `create: true` (MCP) to create it");

  // Creation never settles an ambiguous name.
  yt.collection("/api/tags", R"([{"id":"6-1","name":"dup"},{"id":"6-5","name":"dup"}])");
  EXPECT_EQ(error_of("add_issue_tag", R"({"issue_id":"P-1","tag":"dup","create":true})").message,
            "tag 'dup' is ambiguous: 2 visible tags share that name (6-1, 6-5); this command will not guess which one "
            "to attach");
  EXPECT_TRUE(yt.requests("POST", "/api/tags").empty());
}

TEST_F(ContentTools, RemoveIssueTagResolvesByIdOrNameAndProvesItGone) {
  yt.collection("/api/issues/P-1/tags", R"([{"id":"6-1","name":"a"},{"id":"6-2","name":"b"}])");

  // The name b is resolved to 6-2 among the tags attached to the issue, and the delete is then
  // sent by id.
  EXPECT_EQ(text("remove_issue_tag", R"({"issue_id":"P-1","tag":"b"})"),
            "{\n  \"issue_id\": \"P-1\",\n  \"tag\": {\n    \"id\": \"6-2\",\n    \"name\": \"b\"\n  },\n"
            "  \"removed\": true\n}");
  EXPECT_EQ(yt.requests("DELETE", "/api/issues/P-1/tags/6-2").size(), 1u);

  // Names are matched by exact case, so B does not find b. The message lists only a, because b was
  // removed by the call above.
  McpError absent = error_of("remove_issue_tag", R"({"issue_id":"P-1","tag":"B"})");
  EXPECT_EQ(absent.message, "P-1 has no tag 'B'; attached tags: a");

  // From here the fake accepts the delete but keeps the tag, so only reading the attached tags
  // again can reveal the failure.
  yt.ignore_writes("/api/issues/P-1/tags");
  // This time the tag is given by id, and the message repeats '6-1' as the caller wrote it, not
  // the name a.
  McpError kept = error_of("remove_issue_tag", R"({"issue_id":"P-1","tag":"6-1"})");
  EXPECT_EQ(kept.message,
            "tag '6-1' was not removed from P-1; the API accepted the request but the tag is still attached");
}

}  // namespace
}  // namespace orvane::mcp::testing
