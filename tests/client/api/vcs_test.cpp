/*
 * Runs the list, create, update and delete calls for a project's VCS processors against a stateful
 * fake and checks results, error texts and exact requests. FakeVcs keeps the processor list as
 * JSON: a project GET serves it and a settings POST rewrites it, so each reply depends on what the
 * call sent. A test picks a `mode` before the call when the fake should drop the change or answer
 * without a list. Bodies are compared as text, so the order of their members counts.
 */
#include "client/api/vcs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;
using Json = nlohmann::ordered_json;

// Both the project read and the settings POST must ask for these fields, the first inside
// `plugins(vcsIntegrationSettings(...))`, the second directly inside `processors(...)`.
constexpr std::string_view kProjection = "id,$type,enabled,path,branchSpecification,committers,server(id,url)";

// Project DEMO (0-1) and its processor list. A settings POST replaces the
// list: a reference keeps the processor it names (changed by the members
// sent), an object without "id" becomes "p-new". `mode` changes the reply.
class FakeVcs {
  // Guards `processors_`, which the two handlers below read and replace while serving requests.
  std::mutex mutex_;
  Json processors_;

 public:
  // `apply` stores the new list and returns it. `ignore` accepts the POST but keeps and returns
  // the old list. `no_processors` answers `{}` and stores nothing.
  enum class Mode { apply, ignore, no_processors };

  // The handlers registered here capture `this`, so the object has to stay where it was built for
  // as long as `yt` serves.
  explicit FakeVcs(std::string_view processors) : processors_(Json::parse(processors)) {
    yt.collection("/api/admin/projects", R"([{"id": "0-1", "shortName": "DEMO"}])");
    // One URL is stored with a trailing slash and one without, so the create cases can show that
    // trailing slashes on either side don't affect the match.
    yt.collection("/api/admin/vcsServers", R"([{"id": "s-1", "url": "https://git.example.com/"},
                                               {"id": "s-2", "url": "https://other.example.com"}])");
    // Answers for any project id and pays no attention to `fields`, which is why the projection is
    // checked through the recorded target instead.
    yt.on("GET", "/api/admin/projects/{id}", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      return Reply::json(Json{{"plugins", {{"vcsIntegrationSettings", {{"processors", processors_}}}}}}.dump());
    });
    yt.on("POST", "/api/admin/projects/{id}/plugins/vcsIntegrationSettings", [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex_);
      // Returns before the body is parsed, so the stored list stays as it was.
      if (mode == Mode::no_processors) return Reply::json("{}");
      const Json body = Json::parse(r.body);
      Json next = Json::array();
      for (const auto& sent : body["processors"]) {
        Json p = sent;
        if (!sent.contains("id")) p["id"] = "p-new";
        // An entry sent without an id compares as "" here and matches nothing, since the stored
        // processors in these tests all have ids.
        for (const auto& old : processors_)
          if (old.value("id", "") == sent.value("id", "")) {
            p = old;
            // Members sent win over stored ones and the rest survive: p-1 sent with only a new
            // path keeps its server s-9 and stays enabled.
            for (auto m = sent.begin(); m != sent.end(); ++m) p[m.key()] = m.value();
          }
        next.push_back(p);
      }
      if (mode == Mode::apply) processors_ = next;
      return Reply::json(Json{{"processors", mode == Mode::apply ? next : processors_}}.dump());
    });
  }

  // The path is matched without the query, so these are found although their targets end in
  // `?fields=...`.
  std::vector<RecordedRequest> posts() const {
    return yt.requests("POST", "/api/admin/projects/0-1/plugins/vcsIntegrationSettings");
  }

  // Atomic because a test changes it while the fake is already serving, and the POST handler reads
  // it.
  std::atomic<Mode> mode = Mode::apply;
  FakeYouTrack yt;  // last: stops serving before the state goes
};

// p-1 has a type and a server, p-2 neither, so a reference to p-2 must come out as its id alone.
// Server s-9 is not among the configured servers, so a listed `serverId` can only come from the
// processor itself.
constexpr std::string_view kTwo = R"([
  {"id": "p-1", "$type": "GitLabChangesProcessor", "enabled": true, "path": "org/one", "server": {"id": "s-9", "url": "u"}},
  {"id": "p-2", "path": "org/two"}
])";

TEST(VcsTest, LenientReadersAndBodies) {
  // A member of the wrong type reads as its default: the string "true" gives `enabled` false and
  // the object in `committers` gives "". Neither makes the parse fail.
  auto p = parse_vcs_processor(Json::parse(R"({"id": "p-1", "$type": "GiteaChangesProcessor", "enabled": "true",
      "path": "org/repo", "branchSpecification": "+:*", "committers": {"a": 1}, "server": {"id": "s-1", "url": "https://g"}})"));
  EXPECT_EQ(p, (models::VcsProcessor{"p-1", "GiteaChangesProcessor", false, "org/repo", "+:*", "", "https://g", "s-1"}));
  EXPECT_EQ(parse_vcs_processor(Json::parse(R"({"committers": "ann", "enabled": true, "server": "s"})")),
            (models::VcsProcessor{"", "", true, "", "", "ann", "", ""}));

  // A missing or wrongly typed level anywhere on the way to `processors` gives an empty list.
  // Inside the array nothing is dropped: the bare 3 still counts, hence 2.
  struct Case {
    const char* project;
    std::size_t count;
  } cases[] = {
      {"{}", 0},
      {R"({"plugins": []})", 0},
      {R"({"plugins": {"vcsIntegrationSettings": null}})", 0},
      {R"({"plugins": {"vcsIntegrationSettings": {"processors": {}}}})", 0},
      {R"({"plugins": {"vcsIntegrationSettings": {"processors": [{"id": "a"}, 3]}}})", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(processors_from_project_json(Json::parse(c.project)).size(), c.count) << c.project;

  EXPECT_EQ(processor_ref(p).dump(), R"({"id":"p-1","$type":"GiteaChangesProcessor"})");
  EXPECT_EQ(processor_ref(models::VcsProcessor{"p-2", "", false, "", "", "", "", ""}).dump(), R"({"id":"p-2"})");
  // An option that is not given leaves its member out, while a given `false` is sent. Update
  // relies on that difference to leave settings alone.
  EXPECT_EQ(build_vcs_processor_body(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt).dump(), "{}");
  EXPECT_EQ(build_vcs_processor_body("T", "s-1", "org/r", "+:*", false).dump(),
            R"({"$type":"T","server":{"id":"s-1"},"path":"org/r","branchSpecification":"+:*","enabled":false})");
}

TEST(VcsTest, ListReadsTheProjectsPlugins) {
  FakeVcs server(kTwo);
  auto list = list_project_vcs_processors(fake_client(server.yt), "DEMO");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].serverId, "s-9");
  EXPECT_EQ((*list)[1].type, "");
  // Has to come before the failing lookup below, whose own requests would become the last journal
  // entry.
  EXPECT_EQ(server.yt.journal().back().target,
            fmt::format("/api/admin/projects/0-1?fields=plugins(vcsIntegrationSettings(processors({})))", kProjection));
  // Short names are matched with letter case, so "demo" does not find DEMO.
  EXPECT_EQ(list_project_vcs_processors(fake_client(server.yt), "demo").error().message(), "project 'demo' not found");
}

// The POST replaces the whole list, so the existing processors must go along as references or they
// would be lost. The new one comes last, without an id; "p-new" is assigned by the fake, which
// shows that the result is read from the reply.
TEST(VcsTest, CreateFindsTheServerAndSendsTheWholeList) {
  FakeVcs server(kTwo);
  const auto client = fake_client(server.yt);
  auto created = create_project_vcs_processor(client, "DEMO", "https://git.example.com", "org/new", "+:refs/heads/*", true);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->id, "p-new");
  EXPECT_EQ(created->path, "org/new");
  const auto posts = server.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target,
            fmt::format("/api/admin/projects/0-1/plugins/vcsIntegrationSettings?fields=processors({})", kProjection));
  EXPECT_EQ(posts[0].body,
            R"({"processors":[{"id":"p-1","$type":"GitLabChangesProcessor"},{"id":"p-2"},)"
            R"({"$type":"GiteaChangesProcessor","server":{"id":"s-1"},"path":"org/new",)"
            R"("branchSpecification":"+:refs/heads/*","enabled":true}]})");

  struct Case {
    const char* name;
    const char* url;
    const char* path;
    std::string error;  // empty: created on that server
    const char* server_id;
  } cases[] = {
      {"configured with a trailing slash", "https://git.example.com", " org/r ", "", "s-1"},
      {"given with two trailing slashes", "https://other.example.com//", "org/r", "", "s-2"},
      {"letter case differs", "https://GIT.example.com", "org/r",
       "VCS server 'https://GIT.example.com' is not configured in YouTrack; add it under Administration > "
       "Integrations > VCS first",
       ""},
      {"blank path", "https://git.example.com", " \t", "path is required", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVcs fresh("[]");
    // With an empty list the body holds just the new processor. Branches and enabled are not
    // given, so neither member appears. The path is sent as given, with the blanks of " org/r "
    // kept.
    auto result = create_project_vcs_processor(fake_client(fresh.yt), "DEMO", c.url, c.path, std::nullopt, std::nullopt);
    if (!c.error.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
      EXPECT_TRUE(fresh.posts().empty());
      // The path is checked before anything is sent. An unknown server can only be noticed after
      // reading the server list, so that case checks for no POST rather than no request.
      if (c.error == "path is required") {
        EXPECT_TRUE(fresh.yt.journal().empty());
      }
      continue;
    }
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->serverId, c.server_id);
    ASSERT_EQ(fresh.posts().size(), 1u);
    EXPECT_EQ(fresh.posts()[0].body,
              fmt::format(R"({{"processors":[{{"$type":"GiteaChangesProcessor","server":{{"id":"{}"}},"path":"{}"}}]}})",
                          c.server_id, c.path));
  }

  // The reply lists just p-1 and p-2, both known before the call, so there is no new processor to
  // return.
  FakeVcs silent(kTwo);
  silent.mode = FakeVcs::Mode::ignore;
  EXPECT_EQ(create_project_vcs_processor(fake_client(silent.yt), "DEMO", "https://git.example.com", "org/x",
                                         std::nullopt, std::nullopt)
                .error()
                .message(),
            "processor was created but was not returned by the project");
  // The same fake can be used again because `ignore` stored nothing.
  silent.mode = FakeVcs::Mode::no_processors;
  EXPECT_EQ(create_project_vcs_processor(fake_client(silent.yt), "DEMO", "https://git.example.com", "org/x",
                                         std::nullopt, std::nullopt)
                .error()
                .message(),
            "processor was created but was not returned by the project");
}

// The changed processor keeps its place in the list and the other is sent as a reference. With no
// option the POST is still made, carrying only the type and id of p-1.
TEST(VcsTest, UpdateSendsOnlyTheGivenOptions) {
  struct Case {
    const char* name;
    std::optional<std::string_view> path;
    std::optional<std::string_view> branches;
    std::optional<bool> enabled;
    const char* target_body;
  } cases[] = {
      {"no option", std::nullopt, std::nullopt, std::nullopt, R"({"$type":"GitLabChangesProcessor","id":"p-1"})"},
      {"all options", "org/moved", "+:main", false,
       R"({"$type":"GitLabChangesProcessor","path":"org/moved","branchSpecification":"+:main","enabled":false,"id":"p-1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVcs server(kTwo);
    auto updated = update_project_vcs_processor(fake_client(server.yt), "DEMO", "p-1", c.path, c.branches, c.enabled);
    ASSERT_TRUE(updated) << updated.error().message();
    // The expected values fall back to those of p-1 in `kTwo`, as the fake merges what was sent
    // into the stored processor.
    EXPECT_EQ(updated->path, c.path.value_or("org/one"));
    EXPECT_EQ(updated->enabled, c.enabled.value_or(true));
    ASSERT_EQ(server.posts().size(), 1u);
    EXPECT_EQ(server.posts()[0].body, fmt::format(R"({{"processors":[{},{{"id":"p-2"}}]}})", c.target_body));
  }

  FakeVcs server(kTwo);
  const auto client = fake_client(server.yt);
  // Ids are compared exactly, so "P-1" is not p-1. Both calls stop after reading the list, before
  // any POST.
  EXPECT_EQ(update_project_vcs_processor(client, "DEMO", "p-9", "x", std::nullopt, std::nullopt).error().message(),
            "VCS processor 'p-9' not found on project 'DEMO'");
  EXPECT_EQ(delete_project_vcs_processor(client, "DEMO", "P-1").error().message(),
            "VCS processor 'P-1' not found on project 'DEMO'");
  EXPECT_TRUE(server.posts().empty());
  // The project GET does not look at `mode`, so p-1 is still found and the failure comes from the
  // POST reply.
  server.mode = FakeVcs::Mode::no_processors;
  EXPECT_EQ(update_project_vcs_processor(client, "DEMO", "p-1", "x", std::nullopt, std::nullopt).error().message(),
            "VCS processor 'p-1' was not returned after the update");
}

// Deleting sends the list without the processor, then looks for it in the reply. Unlike update, a
// reply without `processors` counts as success; only a reply that still lists p-1 is an error.
TEST(VcsTest, DeleteChecksTheReturnedList) {
  struct Case {
    const char* name;
    const char* processors;
    FakeVcs::Mode mode;
    const char* body;
    std::string error;
  } cases[] = {
      {"one of two", kTwo.data(), FakeVcs::Mode::apply, R"({"processors":[{"id":"p-2"}]})", ""},
      {"the only one", R"([{"id": "p-1", "$type": "T"}])", FakeVcs::Mode::apply, R"({"processors":[]})", ""},
      {"reply without processors", R"([{"id": "p-1"}])", FakeVcs::Mode::no_processors, R"({"processors":[]})", ""},
      {"still listed", kTwo.data(), FakeVcs::Mode::ignore, R"({"processors":[{"id":"p-2"}]})",
       "VCS processor 'p-1' could not be removed via the API on this YouTrack; remove it from Administration > "
       "Projects > DEMO > VCS in the web UI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVcs server(c.processors);
    server.mode = c.mode;
    auto result = delete_project_vcs_processor(fake_client(server.yt), "DEMO", "p-1");
    // Success maps to an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(result ? std::string() : result.error().message(), c.error);
    ASSERT_EQ(server.posts().size(), 1u);
    EXPECT_EQ(server.posts()[0].body, c.body);
  }
}

}  // namespace
}  // namespace orvane::api
