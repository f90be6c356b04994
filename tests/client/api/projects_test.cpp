/*
 * Runs the project calls against a fake YouTrack server that records the requests it gets, and
 * checks results, exact error texts and request targets. Creation comes in two halves:
 * plan_create_project reads and validates but sends no write, and create_project posts a finished
 * plan, so each half is tested alone. Deletion and state lookup first turn a short name into a
 * project id, then act on that id. Each test, or each table row, builds its own server, so journal
 * positions and counts start from zero.
 */
#include "client/api/projects.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;

// The two rows differ on purpose: DEMO has a leader and leaves out archived, OLD is archived and
// has no leader. Both must decode. The ids 0-1 and 0-2 reappear in expected messages and paths
// below.
constexpr std::string_view kProjects = R"([
  {"id": "0-1", "shortName": "DEMO", "name": "Demo", "leader": {"id": "1-1", "login": "ann"}},
  {"id": "0-2", "shortName": "OLD", "name": "Old", "archived": true}
])";

// Targets are compared as whole strings, so the order of these names matters as much as the set.
constexpr std::string_view kFields =
    "id,shortName,name,description,archived,leader(id,login,fullName,email,banned)";

// Users by login at /api/users/{login}; "me" is ann. Any other login is 404.
void serve_users(FakeYouTrack& yt) {
  // Since "me" returns ann's record, a plan without a leader ends up with id 1-1. "locked" answers
  // 403, which lets a test show that a forbidden read is reported like an unknown user.
  yt.on("GET", "/api/users/{login}", [](const testing::RecordedRequest& r) {
    const std::string login = r.capture("login");
    if (login == "me" || login == "ann") return Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann"})");
    if (login == "bob") return Reply::json(R"({"id":"1-2","login":"bob","fullName":"Bob"})");
    if (login == "locked") return Reply::error(403);
    return Reply::error(404);
  });
}

std::size_t writes(const FakeYouTrack& yt) {
  std::size_t n = 0;
  // The comparison adds 1 for any method other than GET, and 0 for a GET.
  for (const auto& r : yt.journal()) n += r.method != "GET";
  return n;
}

TEST(ProjectsTest, ListAndLookupByExactShortName) {
  FakeYouTrack yt;
  yt.collection("/api/admin/projects", kProjects);
  const auto client = fake_client(yt);

  auto all = list_projects(client);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_TRUE((*all)[1].archived);
  ASSERT_EQ((*all)[0].leader.has_value(), true);
  EXPECT_EQ((*all)[0].leader->login, "ann");
  // Entry 0 belongs to list_projects, because the client has made no earlier request. The lookups
  // below add their own entries after it.
  EXPECT_EQ(yt.journal().at(0).target, fmt::format("/api/admin/projects?fields={}&$top=100&$skip=0", kFields));

  // OLD is archived and still resolves, so lookup doesn't filter on that flag.
  auto id = resolve_project_id(client, "OLD");
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, "0-2");

  // Lookup neither trims nor folds case, and the message quotes the name as passed, spaces
  // included. Planning is different: there " DEMO " is trimmed and then found to be taken.
  for (std::string_view name : {"demo", " DEMO", "DEMO "}) {
    auto p = get_project(client, name);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), fmt::format("project '{}' not found", name));
    EXPECT_EQ(resolve_project_id(client, name).error().message(), fmt::format("project '{}' not found", name));
  }
}

TEST(ProjectsTest, PlanChecksInputsBeforeReading) {
  // The rows follow the checks: key, name and template fail with no request sent, while a taken
  // key or an unreadable leader needs the server. Template names are trimmed and lowercased before
  // they are looked up and quoted, so " WaterFall " is reported as 'waterfall'.
  struct Case {
    const char* name;
    const char* short_name;
    const char* project_name;
    std::optional<std::string_view> leader;
    std::optional<std::string_view> template_name;
    std::string error;
    bool reads;  // whether any request goes out
  } cases[] = {
      {"blank key", "  \t", "New", {}, {}, "project key is required", false},
      {"blank name", "NEW", " ", {}, {}, "project name is required", false},
      {"unknown template", "NEW", "New", {}, " WaterFall ",
       "unknown project template 'waterfall'; expected one of kanban, scrum", false},
      {"key taken", " DEMO ", "New", {}, {}, "project 'DEMO' already exists (0-1)", true},
      {"leader missing", "NEW", "New", " ghost ", {}, "user 'ghost' not found", true},
      {"leader read forbidden", "NEW", "New", "locked", {}, "user 'locked' not found", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.collection("/api/admin/projects", kProjects);
    serve_users(yt);
    auto plan = plan_create_project(fake_client(yt), c.short_name, c.project_name, std::nullopt, c.leader,
                                    c.template_name);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), c.error);
    // An empty journal proves that the check ran before any read, which the error text alone would
    // not show.
    EXPECT_EQ(!yt.journal().empty(), c.reads);
    EXPECT_EQ(writes(yt), 0u);
  }
}

TEST(ProjectsTest, PlanResolvesLeaderTemplateAndBody) {
  // Each row gives the raw inputs, then the user record that must be read, the endpoint text and
  // the exact body. Blank optional values count as absent: " \n " leaves out description, " " as
  // leader falls back to "me", and a blank template adds no query. "demo" passes although DEMO
  // exists, since keys are compared with case.
  struct Case {
    const char* name;
    const char* short_name;
    std::optional<std::string_view> description;
    std::optional<std::string_view> leader;
    std::optional<std::string_view> template_name;
    const char* user_target;
    const char* endpoint;
    const char* body;
  } cases[] = {
      {"defaults: the caller leads", " NEW ", std::nullopt, std::nullopt, std::nullopt, "/api/users/me",
       "POST /api/admin/projects", R"({"shortName":"NEW","name":"New","leader":{"id":"1-1"}})"},
      {"blank description and template", "NEW", " \n ", " ", "  ", "/api/users/me", "POST /api/admin/projects",
       R"({"shortName":"NEW","name":"New","leader":{"id":"1-1"}})"},
      {"named leader, mixed-case template", "NEW", " Our work ", " bob ", " ScRuM ", "/api/users/bob",
       "POST /api/admin/projects?template=scrum",
       R"({"shortName":"NEW","name":"New","leader":{"id":"1-2"},"description":"Our work"})"},
      {"other letter case is another key", "demo", std::nullopt, std::nullopt, "kanban", "/api/users/me",
       "POST /api/admin/projects?template=kanban", R"({"shortName":"demo","name":"New","leader":{"id":"1-1"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.collection("/api/admin/projects", kProjects);
    serve_users(yt);
    // The project name is padded in every row, yet each expected body holds "New", so this also
    // covers trimming of the name.
    auto plan = plan_create_project(fake_client(yt), c.short_name, " New ", c.description, c.leader, c.template_name);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->endpoint(), c.endpoint);
    // Comparing the dumped text pins the key order too: shortName, name, leader, then description
    // when there is one.
    EXPECT_EQ(plan->body().dump(), c.body);
    const auto journal = yt.journal();
    // Two reads are expected: the project list for the taken-key check, then the leader. A further
    // request would shift or lengthen the journal and fail here.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].target, fmt::format("{}?fields=id,login,fullName,email,banned", c.user_target));
    // The login comes from the user record in the reply, not from the input: with no leader given,
    // the request asks for "me" and the plan says "ann".
    EXPECT_EQ(plan->leader_login, journal[1].path == "/api/users/bob" ? "bob" : "ann");
  }
}

TEST(ProjectsTest, CreateSendsThePlan) {
  FakeYouTrack yt;
  yt.collection("/api/admin/projects", kProjects);
  const auto client = fake_client(yt);
  // The plan is filled by hand, so no users need to be served: it already carries leader id 1-1.
  // The empty description stands for none.
  CreateProjectPlan plan{"NEW", "New", "", "1-1", "ann", std::string("scrum")};

  auto created = create_project(client, plan);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->shortName, "NEW");
  EXPECT_FALSE(created->id.empty());
  auto posts = yt.requests("POST", "/api/admin/projects");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, fmt::format("/api/admin/projects?fields={}&template=scrum", kFields));
  // ordered_json keeps keys in the order they were sent, so this compares order as well as content
  // with the body the plan shows.
  EXPECT_EQ(nlohmann::ordered_json::parse(posts[0].body), plan.body());

  // The template is a query value: encoded when sent, shown as it is.
  plan.template_name = "a&b c";
  EXPECT_EQ(plan.endpoint(), "POST /api/admin/projects?template=a&b c");
  ASSERT_TRUE(create_project(client, plan));
  // Left unencoded, the & would end the value at "a" and start a second parameter. Index 1 is the
  // second POST of this test, as the same server is used throughout.
  EXPECT_EQ(yt.requests("POST", "/api/admin/projects").at(1).target,
            fmt::format("/api/admin/projects?fields={}&template=a%26b%20c", kFields));

  // Without a template the query must hold fields alone, which the third POST confirms.
  plan.template_name.reset();
  // A reply registered later replaces the collection's own handling of POST. A 403 is turned into
  // a message that names the project and the permission needed.
  yt.on("POST", "/api/admin/projects", Reply::error(403));
  EXPECT_EQ(create_project(client, plan).error().message(),
            "permission denied: creating project 'NEW' requires the 'Create Project' permission for your YouTrack "
            "account");
  EXPECT_EQ(yt.requests("POST", "/api/admin/projects").at(2).target, fmt::format("/api/admin/projects?fields={}", kFields));
  // Other statuses get no such wording: the 400 comes through with its URL and the server's text.
  yt.on("POST", "/api/admin/projects", Reply::text(400, "bad key"));
  EXPECT_EQ(create_project(client, plan).error().message(),
            fmt::format("HTTP 400 from {}/api/admin/projects?fields={}: bad key", yt.base_url(), kFields));
}

TEST(ProjectsTest, DeleteReadsBack) {
  {
    FakeYouTrack yt;
    // The id holds a space and a slash, so an unencoded path would gain an extra segment. It must
    // be sent as 0%201%2Fx, while the returned project and the endpoint text keep the raw form.
    yt.collection("/api/admin/projects", R"([{"id": "0 1/x", "shortName": "DEMO"}])");
    auto gone = delete_project(fake_client(yt), "DEMO");
    ASSERT_TRUE(gone) << gone.error().message();
    EXPECT_EQ(gone->id, "0 1/x");
    const auto journal = yt.journal();
    // The three requests are the lookup by short name, the DELETE, and a second read that confirms
    // the project is gone.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[1].method, "DELETE");
    EXPECT_EQ(journal[1].target, "/api/admin/projects/0%201%2Fx");
    EXPECT_EQ(journal[2].method, "GET");
    EXPECT_EQ(yt.items("/api/admin/projects"), "[]");
    EXPECT_EQ(delete_project_endpoint("0 1/x"), "DELETE /api/admin/projects/0 1/x");
  }
  // Failures on both sides of the DELETE: an unknown name stops at the lookup with 0 deletes,
  // while a refused or ineffective delete has sent exactly 1.
  struct Case {
    const char* name;
    const char* short_name;
    std::optional<Reply> reply;  // for the DELETE; none: the collection's own (ignoring writes)
    std::string error;
    std::size_t deletes;
  } cases[] = {
      {"accepted but kept", "DEMO", std::nullopt,
       "project 'DEMO' was not deleted; the API accepted the request but the project still exists", 1},
      {"unknown project", "demo", std::nullopt, "project 'demo' not found", 0},
      {"forbidden", "DEMO", Reply::error(403),
       "permission denied: deleting project 'DEMO' requires the 'Delete Project' permission for your YouTrack "
       "account",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.collection("/api/admin/projects", kProjects);
    // The fake accepts the DELETE but keeps its rows, so the read-back still finds DEMO. This is
    // how a success status without effect is produced.
    yt.ignore_writes("/api/admin/projects");
    // Has to come after collection() so that the explicit reply takes over the DELETE route.
    if (c.reply) yt.on("DELETE", "/api/admin/projects/{id}", *c.reply);
    auto result = delete_project(fake_client(yt), c.short_name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.error);
    EXPECT_EQ(yt.requests("DELETE", "/api/admin/projects/0-1").size(), c.deletes);
  }
}

TEST(ProjectsTest, StatesComeFromTheFirstUsableStateField) {
  // A field is usable when its name is exactly "State" and its bundle holds an array of values.
  // The first such field decides, even if the array is empty: in the third row "Open" in the
  // second field is not reached. In the last row a string field, a missing bundle and an object as
  // values are passed over until the fourth entry gives Open and Done.
  struct Case {
    const char* name;
    const char* fields;
    std::vector<std::string> states;
  } cases[] = {
      {"no State field", R"([{"field":{"name":"Priority"},"bundle":{"values":[{"name":"High"}]}}])", {}},
      {"case matters", R"([{"field":{"name":"state"},"bundle":{"values":[{"name":"Open"}]}}])", {}},
      {"empty values end the search",
       R"([{"field":{"name":"State"},"bundle":{"values":[]}},
           {"field":{"name":"State"},"bundle":{"values":[{"name":"Open"}]}}])",
       {}},
      {"unusable entries are skipped",
       R"([{"field":"State"}, {"field":{"name":"State"}}, {"field":{"name":"State"},"bundle":{"values":{}}},
           {"field":{"name":"State"},"bundle":{"values":[{"name":"Open"},{"name":"Done","isResolved":true}]}}])",
       {"Open", "Done"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.collection("/api/admin/projects", kProjects);
    yt.on("GET", "/api/admin/projects/{id}/customFields", Reply::json(c.fields));
    auto states = list_project_states(fake_client(yt), "DEMO");
    ASSERT_TRUE(states) << states.error().message();
    std::vector<std::string> names;
    for (const auto& s : *states) names.push_back(s.name);
    EXPECT_EQ(names, c.states);
    // Of all rows, the last alone yields states, and its final one, Done, carries isResolved.
    if (!states->empty()) {
      EXPECT_TRUE(states->back().isResolved);
    }
    // The last request is the field read. Its path holds 0-1, so DEMO was resolved to an id first.
    EXPECT_EQ(yt.journal().back().target,
              "/api/admin/projects/0-1/customFields?fields=field(name),bundle(values(name,description,isResolved))"
              "&$top=100&$skip=0");
  }

  // Skipping applies to whole fields, not to values: once a State field is chosen, a value that
  // can't be decoded, here a number as name, fails the call. The check covers the prefix and
  // leaves the rest of the message open.
  FakeYouTrack yt;
  yt.collection("/api/admin/projects", kProjects);
  yt.on("GET", "/api/admin/projects/{id}/customFields",
        Reply::json(R"([{"field":{"name":"State"},"bundle":{"values":[{"name":7}]}}])"));
  auto bad = list_project_states(fake_client(yt), "DEMO");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("decode state value: ")) << bad.error().message();
}

}  // namespace
}  // namespace orvane::api
