/*
 * Exercises the team, holder and role calls of the client API against a fake YouTrack server and
 * compares request targets, bodies and error messages verbatim. Team tests run on a small stateful
 * server: a team POST changes lists that later GETs return, so a change can be checked by reading
 * it back. Role tests use routes whose role and assignment lists stay as first served. Requests
 * land in a journal, which the tests read to prove both what was sent and that nothing was sent
 * after a refused change. A route registered again on the same server takes the place of the
 * earlier one, which is how the 403 cases are set up.
 */
#include "client/api/teams.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "support/client_options.h"
#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;
using Json = nlohmann::ordered_json;

// Compared character for character with the request targets, so reordering the fields in the
// client breaks the tests even though the server would answer the same.
constexpr std::string_view kUserFields = "id,login,fullName,email,banned";
// Expected both when assignments are listed and when one is granted, so the two requests must ask
// for the same projection.
constexpr std::string_view kAssignedFields =
    "id,role(id,name,description),holder(id,$type,name,login,fullName),scope(id,$type,project(id,shortName,name))";

// Project DEMO (0-1), users ann, bob, cid, the groups devs, ops (no "$type")
// and twin (twice), and the team of DEMO: direct member ann, member group
// devs, users ann and bob (bob through devs). A team POST replaces the direct
// members or groups by those the body names, unless `ignore` is set.
class FakeTeam {
  // Held by each handler that reads or replaces own_ or groups_, so a GET sees a list either
  // before or after a POST, not half rebuilt.
  std::mutex mutex_;
  // The direct users, as full records the way the ownUsers route returns them. A team POST names
  // users by id only, so the records are looked up again when the list is replaced.
  Json own_ = Json::parse(R"([{"id": "u-1", "login": "ann", "fullName": "Ann"}])");
  Json groups_ = Json::parse(R"([{"id": "g-1", "$type": "UserGroup", "name": "devs"}])");

  // Turns a reference from a POST body back into a full record. An unknown id does not fail: it
  // gives an object holding just that id.
  static Json user_by_id(const std::string& id) {
    for (const auto& u : Json::parse(kUsers))
      if (u["id"] == id) return u;
    return Json{{"id", id}};
  }
  // Copies the group as listed in kGroups, so a group listed without "$type" also enters the team
  // without one.
  static Json group_by_id(const std::string& id) {
    for (const auto& g : Json::parse(kGroups))
      if (g["id"] == id) return g;
    return Json{{"id", id}};
  }

 public:
  // Public and static because serve_roles answers from the same users without building a team.
  static constexpr std::string_view kUsers = R"([
    {"id": "u-1", "login": "ann", "fullName": "Ann"},
    {"id": "u-2", "login": "bob", "fullName": "Bob"},
    {"id": "u-3", "login": "cid", "fullName": "Cid"}])";
  // The odd entries each serve a case: g-2 has no "$type", so its type reads as empty, and g-3 and
  // g-4 share a name, so looking up "twin" cannot settle on one group.
  static constexpr std::string_view kGroups = R"([
    {"id": "g-1", "$type": "UserGroup", "name": "devs"},
    {"id": "g-2", "name": "ops"},
    {"id": "g-3", "$type": "UserGroup", "name": "twin"},
    {"id": "g-4", "$type": "UserGroup", "name": "twin"}])";

  // Several handlers capture this, so the object must stay where it was built for as long as yt
  // serves.
  FakeTeam() {
    yt.collection("/api/admin/projects", R"([{"id": "0-1", "shortName": "DEMO"}, {"id": "0-2", "shortName": "OPS"}])");
    yt.collection("/api/groups", kGroups);
    // Matches the login exactly. Only "locked" gets a 403; other unknown logins get a 404, which
    // lets a test show that both lead to the same message.
    yt.on("GET", "/api/users/{login}", [](const RecordedRequest& r) {
      for (const auto& u : Json::parse(kUsers))
        if (u["login"] == r.capture("login")) return Reply::json(u.dump());
      return Reply::error(r.capture("login") == "locked" ? 403 : 404);
    });
    yt.on("GET", "/api/admin/projects/{id}/team",
          Reply::json(R"({"id": "t-1", "name": "DEMO Team", "ringId": "r-1", "usersCount": 2})"));
    // Answers from the current state at each request, so a read after a POST shows the new list.
    yt.on("GET", "/api/admin/projects/{id}/team/ownUsers", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      return Reply::json(own_.dump());
    });
    yt.on("GET", "/api/admin/projects/{id}/team/groups", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      return Reply::json(groups_.dump());
    });
    // Constant, unlike the two lists above: a POST does not change it. Checks after a change must
    // therefore look at ownUsers or groups, not at users.
    yt.on("GET", "/api/admin/projects/{id}/team/users", Reply::json(R"([
      {"id": "u-1", "login": "ann", "fullName": "Ann"}, {"id": "u-2", "login": "bob", "fullName": "Bob"}])"));
    yt.on("POST", "/api/admin/projects/{id}/team", [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex_);
      const Json body = Json::parse(r.body);
      // With ignore set the POST still succeeds, so a caller can learn that nothing changed only
      // by reading the team again.
      if (!ignore) {
        // A list is replaced only if the body names it. {"ownUsers":[{"id":"u-1"},{"id":"u-3"}]}
        // makes ann and cid the direct users and leaves the groups alone; an empty array clears
        // the list.
        if (body.contains("ownUsers")) {
          own_ = Json::array();
          for (const auto& ref : body["ownUsers"]) own_.push_back(user_by_id(ref["id"]));
        }
        if (body.contains("groups")) {
          groups_ = Json::array();
          for (const auto& ref : body["groups"]) groups_.push_back(group_by_id(ref["id"]));
        }
      }
      // Carries the id alone, so a caller cannot take the new members from this reply.
      return Reply::json(R"({"id": "t-1"})");
    });
  }

  // Counts only posts to project 0-1, the id that DEMO resolves to.
  std::vector<RecordedRequest> team_posts() const { return yt.requests("POST", "/api/admin/projects/0-1/team"); }

  // Atomic because the test sets it while a handler may read it. Set it before the request it
  // should affect.
  std::atomic<bool> ignore = false;
  FakeYouTrack yt;  // last: stops serving before the state goes
};

TEST(TeamsTest, MembersAndReferences) {
  EXPECT_EQ(TeamMember::user("ann").describe(), "user 'ann'");
  EXPECT_EQ(TeamMember::group("Dev Ops").describe(), "group 'Dev Ops'");
  // A group reference carries "$type" when the type is known and leaves the key out when it is
  // empty.
  EXPECT_EQ(group_ref(models::UserGroup{"g-1", "devs", "UserGroup", "r"}).dump(), R"({"id":"g-1","$type":"UserGroup"})");
  EXPECT_EQ(group_ref(models::UserGroup{"g-2", "ops", "", ""}).dump(), R"({"id":"g-2"})");

  models::ProjectTeam team;
  team.users = {models::User{"u-2", "bob", "", "", false}};
  team.ownUsers = {models::User{"u-1", "ann", "", "", false}};
  team.groups = {models::UserGroup{"g-1", "devs", "", ""}};
  // The name "x" matches nobody, which shows that the id decides. The member's kind chooses the
  // list to search: ownUsers for a user, groups for a group. So "g-1" is not found for a user
  // although the team has that group.
  EXPECT_TRUE(team_contains(team, TeamMember::user("x"), "u-1"));
  EXPECT_FALSE(team_contains(team, TeamMember::user("x"), "u-2"));  // only direct members count
  EXPECT_FALSE(team_contains(team, TeamMember::user("x"), "g-1"));
  EXPECT_TRUE(team_contains(team, TeamMember::group("x"), "g-1"));
  EXPECT_FALSE(team_contains(team, TeamMember::group("x"), "u-1"));
}

TEST(TeamsTest, HolderResolution) {
  FakeTeam fake;
  const auto client = fake_client(fake.yt);
  auto ann = resolve_holder(client, TeamMember::user("ann"));
  ASSERT_TRUE(ann) << ann.error().message();
  // A user holder gets the type "User" and takes its name from fullName, so "Ann" appears twice.
  EXPECT_EQ(*ann, (models::RoleHolder{"u-1", "User", "Ann", "ann", "Ann"}));
  auto ops = resolve_holder(client, TeamMember::group("ops"));
  ASSERT_TRUE(ops) << ops.error().message();
  // The type stays empty because the server sent none for ops, and a group has no login or full
  // name.
  EXPECT_EQ(*ops, (models::RoleHolder{"g-2", "", "ops", "", ""}));

  // "Devs" fails although "devs" exists, since group names are matched by case. The ambiguous case
  // must list both candidates with id and type, so that the user can tell them apart.
  struct Case {
    TeamMember member;
    std::string error;
  } cases[] = {
      {TeamMember::user("ghost"), "user 'ghost' not found"},
      {TeamMember::user("locked"), "user 'locked' not found"},  // a 403 says no more than that
      {TeamMember::group("Devs"), "group 'Devs' not found"},
      {TeamMember::group("twin"), "group 'twin' is ambiguous: 2 candidates share that name (g-3 (UserGroup), g-4 "
                                  "(UserGroup)); this command will not guess which one you mean"},
  };
  for (const auto& c : cases) {
    auto holder = resolve_holder(client, c.member);
    ASSERT_FALSE(holder);
    EXPECT_EQ(holder.error().message(), c.error);
  }

  // A dropped connection also ends as "not found": resolving a user does not pass on why the
  // lookup failed.
  FakeYouTrack down;
  down.on("GET", "/api/users/{login}", Reply::drop());
  EXPECT_EQ(resolve_holder(fake_client(down), TeamMember::user("ann")).error().message(), "user 'ann' not found");
}

TEST(TeamsTest, TeamReadFillsTheThreeLists) {
  FakeTeam fake;
  auto team = get_project_team(fake_client(fake.yt), "DEMO");
  ASSERT_TRUE(team) << team.error().message();
  EXPECT_EQ(team->name, "DEMO Team");
  EXPECT_EQ(team->usersCount, 2u);
  ASSERT_EQ(team->ownUsers.size(), 1u);
  ASSERT_EQ(team->groups.size(), 1u);
  ASSERT_EQ(team->users.size(), 2u);
  // The whole journal is compared, which fixes the order as well: the project is looked up by
  // short name first, because the team paths need its id, then come the team itself, ownUsers,
  // groups and users.
  std::vector<std::string> targets;
  for (const auto& r : fake.yt.journal()) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "/api/admin/projects?fields=id,shortName,name,description,archived,"
                         "leader(id,login,fullName,email,banned)&$top=100&$skip=0",
                         "/api/admin/projects/0-1/team?fields=id,name,ringId,usersCount",
                         fmt::format("/api/admin/projects/0-1/team/ownUsers?fields={}&$top=100&$skip=0", kUserFields),
                         "/api/admin/projects/0-1/team/groups?fields=id,$type,name,ringId&$top=100&$skip=0",
                         fmt::format("/api/admin/projects/0-1/team/users?fields={}&$top=100&$skip=0", kUserFields),
                     }));

  FakeYouTrack yt;
  // Scripted replies are used up in order: the first read gets the 403, the second the 404.
  yt.script("GET", "/api/admin/projects/{id}/team", {Reply::error(403), Reply::text(404, "no team")});
  const auto client = fake_client(yt);
  EXPECT_EQ(project_team_by_id(client, "0 1").error().message(),
            "permission denied: reading the team of project '0 1' requires the 'Read Project' permission for your "
            "YouTrack account");
  // The space in the id is escaped in the path as %20, while the message above shows the id as
  // given.
  EXPECT_EQ(yt.journal().back().target, "/api/admin/projects/0%201/team?fields=id,name,ringId,usersCount");
  // Only the 403 is turned into a permission message. Another status keeps its HTTP error, with
  // the full address and the reply text.
  EXPECT_EQ(project_team_by_id(client, "0-1").error().message(),
            fmt::format("HTTP 404 from {}/api/admin/projects/0-1/team?fields=id,name,ringId,usersCount: no team",
                        yt.base_url()));
}

TEST(TeamsTest, AddAndRemoveMembers) {
  // The expected body is the complete new list, because the server replaces rather than appends:
  // adding cid (u-3) to ann (u-1) must send both, and removing the last member sends an empty
  // array. Only the list of the member's kind is named, so the other one survives.
  struct Case {
    const char* name;
    bool add;
    TeamMember member;
    const char* id;  // the member's YouTrack id
    bool ignore;
    const char* body;   // the team POST; nullptr: none is sent
    std::string error;  // empty: success
  } cases[] = {
      {"add a user", true, TeamMember::user("cid"), "u-3", false, R"({"ownUsers":[{"id":"u-1"},{"id":"u-3"}]})", ""},
      {"add a team user who is no direct member", true, TeamMember::user("bob"), "u-2", false,
       R"({"ownUsers":[{"id":"u-1"},{"id":"u-2"}]})", ""},
      {"add a direct member again", true, TeamMember::user("ann"), "u-1", false, nullptr,
       "user 'ann' is already a direct member of the 'DEMO' team"},
      {"add a group without a type", true, TeamMember::group("ops"), "g-2", false,
       R"({"groups":[{"id":"g-1","$type":"UserGroup"},{"id":"g-2","$type":""}]})", ""},
      {"add a member group again", true, TeamMember::group("devs"), "g-1", false, nullptr,
       "group 'devs' is already a member group of the 'DEMO' team"},
      {"add an unknown user", true, TeamMember::user("ghost"), "", false, nullptr, "user 'ghost' not found"},
      {"add accepted but not applied", true, TeamMember::user("cid"), "u-3", true,
       R"({"ownUsers":[{"id":"u-1"},{"id":"u-3"}]})",
       "user 'cid' was not added to the 'DEMO' team; the API accepted the request but the team is unchanged"},
      {"remove the only direct member", false, TeamMember::user("ann"), "u-1", false, R"({"ownUsers":[]})", ""},
      {"remove a team user who is no direct member", false, TeamMember::user("bob"), "u-2", false, nullptr,
       "user 'bob' is not a direct member of the 'DEMO' team"},
      {"remove the only group", false, TeamMember::group("devs"), "g-1", false, R"({"groups":[]})", ""},
      {"remove a group that is no member", false, TeamMember::group("ops"), "g-2", false, nullptr,
       "group 'ops' is not a member group of the 'DEMO' team"},
      {"remove accepted but not applied", false, TeamMember::group("devs"), "g-1", true, R"({"groups":[]})",
       "group 'devs' could not be removed from the 'DEMO' team via the API; remove it from Administration > "
       "Projects > DEMO > Access in the web UI"},
  };
  // Each case gets its own server, because a successful one changes the team and would spoil the
  // starting state of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTeam fake;
    fake.ignore = c.ignore;
    const auto client = fake_client(fake.yt);
    auto team = c.add ? add_project_team_member(client, "DEMO", c.member)
                      : remove_project_team_member(client, "DEMO", c.member);
    // Success is mapped to an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(team ? std::string() : team.error().message(), c.error);
    const auto posts = fake.team_posts();
    // Refusals such as "already a direct member" must be made before anything is posted, so they
    // expect no request at all. The ignored change does post once and fails afterwards.
    ASSERT_EQ(posts.size(), c.body ? 1u : 0u);
    if (c.body) {
      EXPECT_EQ(posts[0].body, c.body);
      EXPECT_EQ(posts[0].target, "/api/admin/projects/0-1/team?fields=id,name,ringId,usersCount");
    }
    if (team) {
      // The result is the team read back after the change.
      EXPECT_EQ(fake.yt.journal().back().path, "/api/admin/projects/0-1/team/users");
      // Holds for both directions: after an add the id must be in the direct list, after a removal
      // it must be gone.
      EXPECT_EQ(team_contains(*team, c.member, c.id), c.add);
    }
  }

  FakeTeam fake;
  // Replaces the handler from the constructor, so the lookups still work and only the change is
  // denied. The message names the project by its id, 0-1, not by DEMO.
  fake.yt.on("POST", "/api/admin/projects/{id}/team", Reply::error(403));
  EXPECT_EQ(add_project_team_member(fake_client(fake.yt), "DEMO", TeamMember::user("cid")).error().message(),
            "permission denied: changing the team of project '0-1' requires the 'Update Project' permission for your "
            "YouTrack account");
}

// Roles and assignments over several projects, in server order.
void serve_roles(FakeYouTrack& yt) {
  yt.collection("/api/admin/projects", R"([{"id": "0-1", "shortName": "DEMO"}, {"id": "0-2", "shortName": "OPS"}])");
  yt.collection("/api/groups", FakeTeam::kGroups);
  yt.on("GET", "/api/users/{login}", [](const RecordedRequest& r) {
    for (const auto& u : Json::parse(FakeTeam::kUsers))
      if (u["login"] == r.capture("login")) return Reply::json(u.dump());
    return Reply::error(404);
  });
  // Two roles are called Developer on purpose: r-1 comes first, so the tests can tell which one a
  // lookup by name picks.
  yt.collection("/api/roles", R"([
    {"id": "r-1", "name": "Developer"}, {"id": "r-2", "name": "Observer"}, {"id": "r-3", "name": "Developer"}])");
  // The entries differ in what should rule them out for DEMO: a-3 has a global scope and a-4
  // belongs to OPS. Two entries give cid the same role, the first without an id, which matters to
  // a revoke because it deletes by id.
  yt.collection("/api/assignedRoles", R"([
    {"id": "a-1", "role": {"id": "r-1", "name": "Developer"}, "holder": {"id": "u-1", "$type": "User"},
     "scope": {"$type": "ProjectScope", "project": {"id": "0-1", "shortName": "DEMO"}}},
    {"id": "a-2", "role": {"id": "r-2", "name": "Observer"}, "holder": {"id": "g-1", "$type": "UserGroup"},
     "scope": {"$type": "ProjectScope", "project": {"id": "0-1", "shortName": "DEMO"}}},
    {"id": "a-3", "role": {"id": "r-2", "name": "Observer"}, "holder": {"id": "u-2", "$type": "User"},
     "scope": {"$type": "GlobalScope"}},
    {"id": "a-4", "role": {"id": "r-2", "name": "Observer"}, "holder": {"id": "u-2", "$type": "User"},
     "scope": {"$type": "ProjectScope", "project": {"id": "0-2", "shortName": "OPS"}}},
    {"role": {"id": "r-2", "name": "Observer"}, "holder": {"id": "u-3", "$type": "User"},
     "scope": {"$type": "ProjectScope", "project": {"id": "0-1", "shortName": "DEMO"}}},
    {"id": "a-6", "role": {"id": "r-2", "name": "Observer"}, "holder": {"id": "u-3", "$type": "User"},
     "scope": {"$type": "ProjectScope", "project": {"id": "0-1", "shortName": "DEMO"}}}
  ])");
  // A grant answers with the assignment in the projection's shape.
  yt.on("POST", "/api/assignedRoles", [](const RecordedRequest& r) {
    // Echoes the request and adds only the new id and the short name, so the role and holder ids
    // in the result are the ones the client sent.
    Json reply = Json::parse(r.body);
    reply["id"] = "a-new";
    reply["scope"]["project"]["shortName"] = "DEMO";
    return Reply::json(reply.dump());
  });
}

TEST(TeamsTest, RolesAndAssignments) {
  FakeYouTrack yt;
  serve_roles(yt);
  const auto client = fake_client(yt);

  auto role = resolve_role(client, "Developer");
  ASSERT_TRUE(role) << role.error().message();
  // The first role of that name in server order wins; r-3 is not reported as ambiguous, unlike two
  // groups with one name.
  EXPECT_EQ(role->id, "r-1");
  EXPECT_EQ(yt.journal().back().target, "/api/roles?fields=id,name,description&$top=100&$skip=0");
  // Role names are matched by case, and the message lists the names as served, repeats included.
  EXPECT_EQ(resolve_role(client, "developer").error().message(),
            "role 'developer' not found; available roles: Developer, Observer, Developer");

  auto assigned = list_project_assigned_roles(client, "DEMO");
  ASSERT_TRUE(assigned) << assigned.error().message();
  std::vector<std::string> ids;
  for (const auto& a : *assigned) ids.push_back(a.id);
  // The global a-3 and the OPS assignment a-4 are dropped, while the entry without an id is kept
  // with an empty one. The request below carries no filter, so the client does the selection.
  EXPECT_EQ(ids, (std::vector<std::string>{"a-1", "a-2", "", "a-6"}));
  EXPECT_EQ(yt.journal().back().target, fmt::format("/api/assignedRoles?fields={}&$top=100&$skip=0", kAssignedFields));

  // This call takes the project's id and its name separately; the name is the one shown in the
  // error.
  yt.on("GET", "/api/assignedRoles", Reply::error(403));
  EXPECT_EQ(assigned_roles_for_project(client, "0-1", "DEMO").error().message(),
            "permission denied: reading the role assignments of project 'DEMO' requires the 'Read Project' permission "
            "for your YouTrack account");

  // With no roles at all the message simply ends after the colon and space.
  FakeYouTrack empty;
  empty.collection("/api/roles", "[]");
  EXPECT_EQ(resolve_role(fake_client(empty), "Developer").error().message(),
            "role 'Developer' not found; available roles: ");
}

TEST(TeamsTest, GrantChecksWhatIsHeld) {
  {
    // bob's group devs holds Developer on DEMO: that is not bob's own.
    FakeYouTrack yt;
    serve_roles(yt);
    // Neither of bob's own assignments, both Observer, stands in the way of Developer, so the
    // grant goes through.
    auto granted = grant_project_role(fake_client(yt), "DEMO", TeamMember::user("bob"), "Developer");
    ASSERT_TRUE(granted) << granted.error().message();
    const auto posts = yt.requests("POST", "/api/assignedRoles");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, fmt::format("/api/assignedRoles?fields={}", kAssignedFields));
    // Role, holder and project are sent as references by id; names are left out. "Developer" has
    // become r-1 and "DEMO" has become 0-1.
    EXPECT_EQ(posts[0].body,
              R"({"role":{"id":"r-1"},"holder":{"id":"u-2","$type":"User"},)"
              R"("scope":{"$type":"ProjectScope","project":{"id":"0-1"}}})");
    EXPECT_EQ(granted->role.id, "r-1");
    EXPECT_EQ(granted->holder.id, "u-2");

    // A group without a type is sent with an empty "$type" here, whereas group_ref leaves the key
    // out. This is the second POST to the same server, hence at(1).
    ASSERT_TRUE(grant_project_role(fake_client(yt), "DEMO", TeamMember::group("ops"), "Observer"));
    EXPECT_EQ(yt.requests("POST", "/api/assignedRoles").at(1).body,
              R"({"role":{"id":"r-2"},"holder":{"id":"g-2","$type":""},)"
              R"("scope":{"$type":"ProjectScope","project":{"id":"0-1"}}})");
  }
  // Each case must be refused before the grant is sent. "demo" shows that project short names are
  // matched by case too.
  struct Case {
    const char* name;
    const char* project;
    TeamMember member;
    const char* role;
    std::string error;
  } cases[] = {
      {"already held by the user", "DEMO", TeamMember::user("ann"), "Developer",
       "user 'ann' already holds the 'Developer' role on 'DEMO'"},
      {"already held by the group", "DEMO", TeamMember::group("devs"), "Observer",
       "group 'devs' already holds the 'Observer' role on 'DEMO'"},
      {"unknown role", "DEMO", TeamMember::user("bob"), "Admin",
       "role 'Admin' not found; available roles: Developer, Observer, Developer"},
      {"unknown user", "DEMO", TeamMember::user("ghost"), "Developer", "user 'ghost' not found"},
      {"unknown project", "demo", TeamMember::user("bob"), "Developer", "project 'demo' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    serve_roles(yt);
    auto granted = grant_project_role(fake_client(yt), c.project, c.member, c.role);
    ASSERT_FALSE(granted);
    EXPECT_EQ(granted.error().message(), c.error);
    // An error alone would not prove the refusal came in time; the journal must hold no grant.
    EXPECT_TRUE(yt.requests("POST", "/api/assignedRoles").empty());
  }

  FakeYouTrack yt;
  serve_roles(yt);
  yt.on("POST", "/api/assignedRoles", Reply::error(403));
  // ann holds Developer only on DEMO, so the check for an existing assignment passes on OPS and
  // the request reaches the 403.
  EXPECT_EQ(grant_project_role(fake_client(yt), "OPS", TeamMember::user("ann"), "Developer").error().message(),
            "permission denied: granting a role on project 'OPS' requires the 'Update Project' permission for your "
            "YouTrack account");
}

TEST(TeamsTest, RevokeMatchesTheRoleByName) {
  // For bob, neither the global Observer role nor the one on OPS counts as held on DEMO. For cid,
  // the first matching entry has no id to delete, so the search goes on to a-6.
  struct Case {
    const char* name;
    const char* project;
    TeamMember member;
    const char* role;
    std::string error;    // empty: revoked
    const char* deleted;  // the assignment deleted
  } cases[] = {
      {"user's own assignment", "DEMO", TeamMember::user("ann"), "Developer", "", "a-1"},
      {"assignment without an id is skipped", "DEMO", TeamMember::user("cid"), "Observer", "", "a-6"},
      {"held by another holder only", "DEMO", TeamMember::user("bob"), "Observer",
       "user 'bob' does not hold the 'Observer' role on 'DEMO'", nullptr},
      {"held elsewhere only", "OPS", TeamMember::user("ann"), "Developer",
       "user 'ann' does not hold the 'Developer' role on 'OPS'", nullptr},
      {"role name differs in case", "DEMO", TeamMember::user("ann"), "developer",
       "user 'ann' does not hold the 'developer' role on 'DEMO'", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    serve_roles(yt);
    auto revoked = revoke_project_role(fake_client(yt), c.project, c.member, c.role);
    EXPECT_EQ(revoked ? std::string() : revoked.error().message(), c.error);
    // Collects the targets of all DELETE requests, so a second or a wrong deletion fails the
    // comparison as well.
    std::vector<std::string> deletes;
    for (const auto& r : yt.journal())
      if (r.method == "DELETE") deletes.push_back(r.target);
    EXPECT_EQ(deletes, c.deleted ? std::vector<std::string>{fmt::format("/api/assignedRoles/{}", c.deleted)}
                                 : std::vector<std::string>{});
    // The name is compared with the roles in the assignments, without reading the role list. That
    // is why "developer" gives "does not hold" and not "role not found".
    EXPECT_TRUE(yt.requests("GET", "/api/roles").empty());
  }

  FakeYouTrack yt;
  serve_roles(yt);
  // The assignments can still be read, so a-1 is found and only its deletion is denied.
  yt.on("DELETE", "/api/assignedRoles/{id}", Reply::error(403));
  EXPECT_EQ(revoke_project_role(fake_client(yt), "DEMO", TeamMember::user("ann"), "Developer").error().message(),
            "permission denied: revoking a role on project 'DEMO' requires the 'Update Project' permission for your "
            "YouTrack account");
}

}  // namespace
}  // namespace orvane::api
