/*
 * Checks writes to an issue's custom fields, each of which must name the field's type in its
 * "$type". The first POST guesses the type from the function called, so a correct guess costs one
 * request. After a 400, the project is found from the issue id, its settings give the real type,
 * and the write is sent once more if that type differs. RetryServer supplies the settings and
 * scripted replies for this path. Other errors, and discovery that finds nothing, leave the first
 * error as the result.
 */
#include "client/api/field_writes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;

using Write = std::function<ApiResult<void>(const client::Client&)>;

// The issue id is percent-encoded in the path, but the field name and value keep their blanks in
// the body. Clearing sends a null value with the enum type, whatever the field is, as "Assignee"
// shows. A date is sent as midnight UTC in milliseconds: 2024-03-01 is day 19783 after the epoch,
// times 86'400'000 gives 1709251200000.
TEST(FieldWritesTest, FirstWriteSendsTheGuessedTypeAndValue) {
  struct Case {
    const char* name;
    Write write;
    const char* target;
    const char* body;
  } cases[] = {
      {"state", [](const auto& c) { return update_state(c, "ABC-1", "Fixed"); },
       "/api/issues/ABC-1?fields=idReadable,customFields(name,value(name))",
       R"({"customFields":[{"name":"State","$type":"StateIssueCustomField","value":{"name":"Fixed"}}]})"},
      {"enum", [](const auto& c) { return update_enum_field(c, "A B/1", " Priority", "Major "); },
       "/api/issues/A%20B%2F1?fields=idReadable,customFields(name,value(name))",
       R"({"customFields":[{"name":" Priority","$type":"SingleEnumIssueCustomField","value":{"name":"Major "}}]})"},
      {"estimation", [](const auto& c) { return update_estimation(c, "ABC-1", 90); },
       "/api/issues/ABC-1?fields=idReadable,customFields(name,value(presentation))",
       R"({"customFields":[{"name":"Estimation","$type":"PeriodIssueCustomField",)"
       R"("value":{"presentation":"90m","$type":"PeriodValue"}}]})"},
      {"zero estimation", [](const auto& c) { return update_estimation(c, "ABC-1", 0); },
       "/api/issues/ABC-1?fields=idReadable,customFields(name,value(presentation))",
       R"({"customFields":[{"name":"Estimation","$type":"PeriodIssueCustomField",)"
       R"("value":{"presentation":"0m","$type":"PeriodValue"}}]})"},
      {"clear", [](const auto& c) { return clear_custom_field(c, "ABC-1", "Assignee"); },
       "/api/issues/ABC-1?fields=idReadable,customFields(name,value(name))",
       R"({"customFields":[{"name":"Assignee","$type":"SingleEnumIssueCustomField","value":null}]})"},
      {"date", [](const auto& c) { return set_date_field(c, "ABC-1", "Due date", "2024-03-01"); },
       "/api/issues/ABC-1?fields=idReadable,customFields(name,value)",
       R"({"customFields":[{"name":"Due date","$type":"DateIssueCustomField","value":1709251200000}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.on("POST", "/api/issues/{id}", Reply::json("{}"));
    auto done = c.write(fake_client(yt));
    ASSERT_TRUE(done) << done.error().message();
    auto journal = yt.journal();
    // One request in total: the project settings are not read when the first write succeeds.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].target, c.target);
    EXPECT_EQ(journal[0].body, c.body);
  }
}

// Month and day need two digits each. The date is parsed before the request is built, so the error
// is an invalid-input error and not a client error.
TEST(FieldWritesTest, AMalformedDateSendsNothing) {
  FakeYouTrack yt;
  auto done = set_date_field(fake_client(yt), "ABC-1", "Due date", "2024-3-1");
  ASSERT_FALSE(done);
  ASSERT_TRUE(done.error().as_invalid());
  EXPECT_EQ(done.error().message(), "expected YYYY-MM-DD, got `2024-3-1`");
  EXPECT_TRUE(yt.journal().empty());
}

// Project MY-PROJ (id 0-2) whose settings list the fields below; issue
// writes answer with the scripted replies.
struct RetryServer {
  FakeYouTrack yt;
  explicit RetryServer(std::vector<Reply> posts) {
    // The wanted project is second in the list and has a dash in its short name, so taking the
    // first project or cutting the id at its first dash would fail.
    yt.collection("/api/admin/projects", R"([{"id":"0-1","shortName":"ABC"},{"id":"0-2","shortName":"MY-PROJ"}])");
    // The issue type is the settings type with "Project" replaced by "Issue", so
    // EnumProjectCustomField gives EnumIssueCustomField. The later entries are awkward on purpose:
    // "Odd" is listed twice, first with a type that does not follow the pattern, f7 has a number
    // as its name, and f8 has no field at all.
    yt.collection("/api/admin/projects/0-2/customFields", R"([
      {"id":"f1","$type":"EnumProjectCustomField","field":{"name":"Priority"}},
      {"id":"f2","$type":"StateProjectCustomField","field":{"name":"State"}},
      {"id":"f3","$type":"OddField","field":{"name":"Odd"}},
      {"id":"f4","$type":"PeriodProjectCustomField","field":{"name":"Odd"}},
      {"id":"f5","$type":"DateProjectCustomField","field":{"name":"Due date"}},
      {"id":"f6","$type":"ProjectCustomField","field":{"name":"Bare"}},
      {"id":"f7","$type":"UserProjectCustomField","field":{"name":7}},
      {"id":"f8","$type":"UserProjectCustomField"}
    ])");
    // Replies are used up one per POST, so the second one answers the retry.
    yt.script("POST", "/api/issues/{id}", std::move(posts));
  }
  std::vector<std::string> post_types() const {
    std::vector<std::string> types;
    // Each write carries exactly one field, so the first element holds its type. The resulting
    // list shows the guess and then the retry, if there was one.
    for (const auto& r : yt.journal())
      if (r.method == "POST")
        types.push_back(nlohmann::ordered_json::parse(r.body)["customFields"][0]["$type"].get<std::string>());
    return types;
  }
  // Discovery starts with the project list, so 0 means it was not started and 1 that it ran once.
  std::size_t project_reads() const { return yt.requests("GET", "/api/admin/projects").size(); }
};

// A retry needs a 400, a project taken from the issue id, the field in that project's settings,
// and a type that differs from the guess. When one of these is missing, a single POST is sent and
// its error stands. For "Odd" the first entry, f3, yields no issue type, and f4 is not tried in
// its place. The empty name matches f7, whose numeric name reads as empty, so its user type is
// used.
TEST(FieldWritesTest, RetriesOnceWithTheDiscoveredTypeAfterA400Only) {
  struct Case {
    const char* name;
    Write write;
    std::vector<Reply> posts;
    std::vector<std::string> types;  // of the POSTs sent, in order
    const char* error;               // nullptr: success
    std::size_t project_reads;
  } cases[] = {
      {"404 is returned at once", [](const auto& c) { return update_enum_field(c, "MY-PROJ-7", "Priority", "Major"); },
       {Reply::text(404, "no issue")}, {"SingleEnumIssueCustomField"}, "no issue", 0},
      {"403 is returned at once", [](const auto& c) { return update_state(c, "MY-PROJ-7", "Fixed"); },
       {Reply::text(403, "denied")}, {"StateIssueCustomField"}, "denied", 0},
      {"400 then the enum type succeeds",
       [](const auto& c) { return update_enum_field(c, "MY-PROJ-7", "Priority", "Major"); },
       {Reply::text(400, "first"), Reply::json("{}")}, {"SingleEnumIssueCustomField", "EnumIssueCustomField"},
       nullptr, 1},
      {"the second 400 is the result",
       [](const auto& c) { return update_enum_field(c, "MY-PROJ-7", "Priority", "Major"); },
       {Reply::text(400, "first"), Reply::text(400, "second")},
       {"SingleEnumIssueCustomField", "EnumIssueCustomField"}, "second", 1},
      {"discovered type equals the guess", [](const auto& c) { return update_state(c, "MY-PROJ-7", "Fixed"); },
       {Reply::text(400, "first")}, {"StateIssueCustomField"}, "first", 1},
      {"date field equals the guess", [](const auto& c) { return set_date_field(c, "MY-PROJ-7", "Due date", "2024-03-01"); },
       {Reply::text(400, "first")}, {"DateIssueCustomField"}, "first", 1},
      {"date field retried", [](const auto& c) { return set_date_field(c, "MY-PROJ-7", "Priority", "2024-03-01"); },
       {Reply::text(400, "first"), Reply::json("{}")}, {"DateIssueCustomField", "EnumIssueCustomField"}, nullptr, 1},
      {"a bare settings type maps to IssueCustomField",
       [](const auto& c) { return clear_custom_field(c, "MY-PROJ-7", "Bare"); },
       {Reply::text(400, "first"), Reply::json("{}")}, {"SingleEnumIssueCustomField", "IssueCustomField"}, nullptr, 1},
      {"only the first attachment of a name counts",
       [](const auto& c) { return clear_custom_field(c, "MY-PROJ-7", "Odd"); },
       {Reply::text(400, "first")}, {"SingleEnumIssueCustomField"}, "first", 1},
      {"field not in the settings", [](const auto& c) { return clear_custom_field(c, "MY-PROJ-7", "Nope"); },
       {Reply::text(400, "first")}, {"SingleEnumIssueCustomField"}, "first", 1},
      {"a non-text name reads as empty", [](const auto& c) { return clear_custom_field(c, "MY-PROJ-7", ""); },
       {Reply::text(400, "first"), Reply::json("{}")}, {"SingleEnumIssueCustomField", "UserIssueCustomField"},
       nullptr, 1},
      {"issue id without a dash", [](const auto& c) { return update_state(c, "MYPROJ7", "Fixed"); },
       {Reply::text(400, "first")}, {"StateIssueCustomField"}, "first", 0},
      {"unknown project", [](const auto& c) { return update_state(c, "XYZ-1", "Fixed"); },
       {Reply::text(400, "first")}, {"StateIssueCustomField"}, "first", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The replies are copied from the case, and the server is new each time, so the counts below
    // belong to one case.
    RetryServer server(c.posts);
    auto done = c.write(fake_client(server.yt));
    if (c.error) {
      ASSERT_FALSE(done);
      ASSERT_TRUE(done.error().as_client());
      // The message ends with the body of the reply that caused it, which tells "first" from
      // "second" and so shows which POST was reported.
      EXPECT_TRUE(done.error().message().ends_with(std::string(": ") + c.error)) << done.error().message();
    } else {
      EXPECT_TRUE(done) << done.error().message();
    }
    EXPECT_EQ(server.post_types(), c.types);
    // "MYPROJ7" has no dash and so no project, giving 0 reads. "XYZ-1" names a project that the
    // list lacks, giving 1 read and no retry.
    EXPECT_EQ(server.project_reads(), c.project_reads);
  }
}

TEST(FieldWritesTest, RetriedEstimationKeepsItsPresentation) {
  RetryServer server({Reply::text(400, "first"), Reply::json("{}")});
  // Replaces the settings of RetryServer, which have no "Estimation" entry and would end discovery
  // without a retry.
  server.yt.collection("/api/admin/projects/0-2/customFields",
                       R"([{"$type":"SimpleProjectCustomField","field":{"name":"Estimation"}}])");
  ASSERT_TRUE(update_estimation(fake_client(server.yt), "MY-PROJ-7", 45));
  auto posts = server.yt.requests("POST", "/api/issues/MY-PROJ-7");
  ASSERT_EQ(posts.size(), 2u);
  // The retry changes the type of the field alone. The value keeps its "PeriodValue" type and the
  // "45m" built for the first attempt.
  EXPECT_EQ(posts[1].body, R"({"customFields":[{"name":"Estimation","$type":"SimpleIssueCustomField",)"
                           R"("value":{"presentation":"45m","$type":"PeriodValue"}}]})");
  EXPECT_EQ(server.yt.requests("GET", "/api/admin/projects/0-2/customFields")[0].target,
            "/api/admin/projects/0-2/customFields?fields=$type,field(name)&$top=100&$skip=0");
}

// Discovery reports a failed read as no type, not as an error. That fits its use after a 400,
// where the caller still holds the first error to return.
TEST(FieldWritesTest, DiscoveryFailuresGiveNothing) {
  FakeYouTrack yt;
  yt.collection("/api/admin/projects", R"([{"id":"0-2","shortName":"MY-PROJ"}])");
  yt.on("GET", "/api/admin/projects/0-2/customFields", Reply::text(403, "denied"));
  EXPECT_EQ(discover_issue_field_type(fake_client(yt), "MY-PROJ-1", "State"), std::nullopt);
  // Now the earlier step fails: the project list itself answers 404, so the settings are not
  // reached.
  yt.on("GET", "/api/admin/projects", Reply::text(404, "gone"));
  EXPECT_EQ(discover_issue_field_type(fake_client(yt), "MY-PROJ-1", "State"), std::nullopt);
}

// The last dash counts because short names may hold dashes, as in MY-PROJ-7. What follows it is
// not checked, so "ABC-" still gives "ABC", but an empty part before it, as in "-1", gives
// nothing.
TEST(FieldWritesTest, ProjectShortNameIsTheTextBeforeTheLastDash) {
  struct Case {
    const char* id;
    std::optional<std::string> project;
  } cases[] = {
      {"ABC-1", "ABC"}, {"MY-PROJ-7", "MY-PROJ"}, {"ABC-", "ABC"}, {"ABC1", std::nullopt},
      {"-1", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(project_short_from_issue_id(c.id), c.project) << c.id;
}

}  // namespace
}  // namespace orvane::api
