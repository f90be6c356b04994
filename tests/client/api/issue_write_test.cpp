/*
 * Checks that creating, changing, deleting and commenting on issues sends the right requests and
 * nothing more. The tests register replies on a fake server, call a write function, and read the
 * recorded path and body back from the journal. Creation first checks its input, then looks the
 * project up by short name, and only then posts with the project's internal id; updates, deletions
 * and comments go straight to the issue's path.
 */
#include "client/api/issue_write.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;

constexpr const char* kIssueReply =
    R"({"idReadable":"ABC-9","summary":"Fix it","customFields":[{"name":"Type","value":{"name":"Task"}}]})";

// A server with project ABC (id 0-1) that answers every issue write with kIssueReply.
void serve_projects(FakeYouTrack& yt) {
  // The lower-case abc comes first, so a lookup that ignored case would pick 0-7; the bodies below
  // expect 0-1.
  yt.collection("/api/admin/projects", R"([{"id":"0-7","shortName":"abc"},{"id":"0-1","shortName":"ABC"}])");
  yt.on("POST", "/api/issues", Reply::json(kIssueReply));
  yt.on("POST", "/api/issues/{id}", Reply::json(kIssueReply));
}

TEST(CreateIssueTest, RefusesABlankSummaryOrProjectBeforeAnyRequest) {
  // The first row has both fields blank and expects the summary error, which fixes the order of
  // the two checks. Whitespace alone counts as blank.
  struct Case {
    const char* summary;
    const char* project;
    const char* error;
  } cases[] = {
      {"   ", "  ", "summary is required"},
      {"", "ABC", "summary is required"},
      {"Fix it", " \t", "project short name is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeYouTrack yt;
    auto got = create_issue(fake_client(yt), {.project = c.project, .summary = c.summary});
    ASSERT_FALSE(got);
    ASSERT_TRUE(got.error().as_invalid());
    EXPECT_EQ(got.error().message(), c.error);
    // No routes are set up, because the checks must fail before the project lookup.
    EXPECT_TRUE(yt.journal().empty());
  }
}

TEST(CreateIssueTest, SendsTheBodyInOrderWithTrimmedFieldValues) {
  struct Case {
    const char* name;
    CreateIssueRequest request;
    // Compared as text, so key order counts too. Only the type and assignee are trimmed: ' Fix it
    // ' goes out with its spaces. A blank type adds no entry, and when no entry is left the
    // customFields key is missing altogether, while a description of one space is still sent.
    const char* body;
  } cases[] = {
      {"type and assignee trimmed, no description",
       {.project = "ABC", .summary = " Fix it ", .issue_type = "  Task ", .assignee = " ann\t"},
       R"({"project":{"id":"0-1"},"summary":" Fix it ","customFields":[)"
       R"({"name":"Type","$type":"SingleEnumIssueCustomField","value":{"name":"Task"}},)"
       R"({"name":"Assignee","$type":"SingleUserIssueCustomField","value":{"login":"ann"}}]})"},
      {"blank type, blank description kept",
       {.project = "ABC", .summary = "Fix it", .description = " ", .issue_type = "   "},
       R"({"project":{"id":"0-1"},"summary":"Fix it","description":" "})"},
      {"assignee only",
       {.project = "ABC", .summary = "Fix it", .description = "why", .assignee = "bob"},
       R"({"project":{"id":"0-1"},"summary":"Fix it","description":"why","customFields":[)"
       R"({"name":"Assignee","$type":"SingleUserIssueCustomField","value":{"login":"bob"}}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    serve_projects(yt);
    auto got = create_issue(fake_client(yt), c.request);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->idReadable, "ABC-9");
    // Filtering by method and path leaves out the project lookup that comes before the post.
    auto posts = yt.requests("POST", "/api/issues");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target,
              "/api/issues?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name))");
    EXPECT_EQ(posts[0].body, c.body);
  }
}

TEST(CreateIssueTest, AnUnknownProjectSendsNothing) {
  FakeYouTrack yt;
  serve_projects(yt);
  // The project name is tested for blankness but not trimmed for the lookup, so ' ABC' does not
  // match ABC.
  auto got = create_issue(fake_client(yt), {.project = " ABC", .summary = "Fix it"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "project ' ABC' not found");
  EXPECT_TRUE(yt.requests("POST", "/api/issues").empty());
}

TEST(BuildCreateCustomFieldsTest, LeavesOutBlankValues) {
  EXPECT_TRUE(build_create_custom_fields({.issue_type = " ", .assignee = ""}).empty());
  auto fields = build_create_custom_fields({.issue_type = "Bug"});
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].dump(), R"({"name":"Type","$type":"SingleEnumIssueCustomField","value":{"name":"Bug"}})");
}

TEST(UpdateIssueTest, SendsOnlyTheGivenValuesUnchanged) {
  struct Case {
    // An unset value leaves its key out of the body; an empty string is a given value and is sent
    // as such.
    std::optional<std::string> summary, description;
    const char* body;
  } cases[] = {
      {"New", {}, R"({"summary":"New"})"},
      {{}, "", R"({"description":""})"},
      {" s ", " d ", R"({"summary":" s ","description":" d "})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    FakeYouTrack yt;
    serve_projects(yt);
    auto got = update_issue(fake_client(yt), "A B/1", c.summary, c.description);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->summary, "Fix it");
    // One request: an update needs no project lookup.
    ASSERT_EQ(yt.journal().size(), 1u);
    EXPECT_EQ(yt.journal()[0].target,
              "/api/issues/A%20B%2F1?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name))");
    EXPECT_EQ(yt.journal()[0].body, c.body);
  }
}

TEST(IssueWriteTest, DeletesAndCommentsOnTheEncodedIssuePath) {
  FakeYouTrack yt;
  yt.on("DELETE", "/api/issues/{id}", Reply::json(""));
  yt.on("POST", "/api/issues/{id}/comments", Reply::json(R"({"id":"c1"})"));
  const auto client = fake_client(yt);

  ASSERT_TRUE(delete_issue(client, "ABC-1"));
  ASSERT_TRUE(add_comment(client, "A B/1", " looks \"done\" "));
  auto journal = yt.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].method, "DELETE");
  EXPECT_EQ(journal[0].target, "/api/issues/ABC-1");
  EXPECT_EQ(journal[1].target, "/api/issues/A%20B%2F1/comments?fields=id,text");
  EXPECT_EQ(journal[1].body, R"({"text":" looks \"done\" "})");

  // Registering the same route again replaces the earlier reply. The status stays readable from
  // the error, so callers can tell a 403 from other failures without parsing its message.
  yt.on("DELETE", "/api/issues/{id}", Reply::text(403, "denied"));
  auto denied = delete_issue(client, "ABC-1");
  ASSERT_FALSE(denied);
  ASSERT_TRUE(denied.error().as_client());
  EXPECT_TRUE(denied.error().as_client()->is_status(403));
}

}  // namespace
}  // namespace orvane::api
