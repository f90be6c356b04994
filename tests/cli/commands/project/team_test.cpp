/*
 * Runs the `project team` commands against a scripted YouTrack server and compares output, error
 * text and request bodies character by character. The fixture's constructor registers handlers
 * that answer from three JSON lists, and the POST and DELETE handlers rewrite those lists, so a
 * command sees what earlier commands in the same test did. The steps of a test therefore depend on
 * their order. Dry runs are checked to leave the request journal empty, and the choice between a
 * user and a group is tested without any server.
 */
#include <gmock/gmock.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "cli/commands/project/team/team.h"
#include "project_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;

// The logins that the user lookup can find. A test that needs an unknown user has to pick another
// one, such as zed.
constexpr std::string_view kUsers = R"([
  {"id": "1-1", "login": "ann", "fullName": "Ann Lee"},
  {"id": "1-2", "login": "bob", "fullName": "Bob"},
  {"id": "1-3", "login": "cid", "fullName": "Cid"}])";

// ar-4 sits on another project, OLD, so bob's Project Admin role there must not show up in output
// for ABC. ar-3 is held by a group, whose holder entry has a name but no login.
constexpr std::string_view kAssignments = R"([
  {"id": "ar-1", "role": {"id": "r-1", "name": "Contributor"},
   "holder": {"id": "1-1", "$type": "User", "login": "ann", "fullName": "Ann Lee"},
   "scope": {"$type": "ProjectScope", "project": {"id": "0-1", "shortName": "ABC"}}},
  {"id": "ar-2", "role": {"id": "r-2", "name": "Project Admin"},
   "holder": {"id": "1-3", "$type": "User", "login": "cid", "fullName": "Cid"},
   "scope": {"$type": "ProjectScope", "project": {"id": "0-1", "shortName": "ABC"}}},
  {"id": "ar-3", "role": {"id": "r-1", "name": "Contributor"},
   "holder": {"id": "g-1", "$type": "UserGroup", "name": "devs"},
   "scope": {"$type": "ProjectScope", "project": {"id": "0-1", "shortName": "ABC"}}},
  {"id": "ar-4", "role": {"id": "r-2", "name": "Project Admin"},
   "holder": {"id": "1-2", "$type": "User", "login": "bob", "fullName": "Bob"},
   "scope": {"$type": "ProjectScope", "project": {"id": "0-2", "shortName": "OLD"}}}])";

// Project ABC's team: direct member ann, member group devs (through which bob
// belongs). Ann and devs hold Contributor on ABC, cid (no member) Project
// Admin. A team POST replaces the direct members or groups by those the body
// names, unless `keep` is set.
class TeamTest : public ProjectCommandTest {
 protected:
  // Held by the handlers that touch the lists below. The test bodies set the lists and `keep`
  // without it, which relies on no request being in flight between two calls of `run`.
  std::mutex mutex;
  // While true, a team POST still gets a success reply but changes nothing, which leads to the
  // errors for a change the server ignored. Role assignments are not affected.
  bool keep = false;
  // Direct members only; bob is absent because he belongs through devs. After a POST the entries
  // are exactly what the body sent, which is ids without logins, so later membership checks in a
  // test can only match by id.
  Json own = Json::parse(R"([{"id": "1-1", "login": "ann", "fullName": "Ann Lee"}])");
  Json groups = Json::parse(R"([{"id": "g-1", "$type": "UserGroup", "name": "devs"}])");
  Json assignments = Json::parse(kAssignments);

  TeamTest() {
    // Logins are compared exactly, and the first match is returned; without a match the reply is a
    // 404.
    yt.on("GET", "/api/users/{login}", [](const RecordedRequest& r) {
      for (const auto& u : Json::parse(kUsers))
        if (u["login"] == r.capture("login")) return Reply::json(u.dump());
      return Reply::error(404);
    });
    yt.collection("/api/groups", R"([{"id": "g-1", "$type": "UserGroup", "name": "devs"},
                                     {"id": "g-2", "$type": "UserGroup", "name": "ops"}])");
    yt.collection("/api/roles", R"([{"id": "r-1", "name": "Contributor"}, {"id": "r-2", "name": "Project Admin"}])");
    // The request is ignored and the whole list returned, including ar-4 on OLD, so it is up to
    // the command to narrow the result to the project.
    yt.on("GET", "/api/assignedRoles", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      return Reply::json(assignments.dump());
    });
    // The reply names what the projection asks for, as YouTrack's does.
    yt.on("POST", "/api/assignedRoles", [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      // `body` is const, and operator[] on a const Json needs the key to exist, so a grant has to
      // send role.id and holder.
      const Json body = Json::parse(r.body);
      // Ids follow the list size: four seeded entries make the first grant ar-9 and the second
      // ar-10. Revoking shrinks the list, so a grant placed after revokes could get an id that is
      // still in use.
      Json created = {{"id", fmt::format("ar-{}", assignments.size() + 5)},
                      {"role", {{"id", body["role"]["id"]}, {"name", body["role"]["id"] == "r-1" ? "Contributor" : "Project Admin"}}},
                      {"holder", body["holder"]},
                      {"scope", {{"$type", "ProjectScope"}, {"project", {{"id", "0-1"}, {"shortName", "ABC"}}}}}};
      assignments.push_back(created);
      return Reply::json(created.dump());
    });
    yt.on("DELETE", "/api/assignedRoles/{id}", [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      // Copies the assignments except the one with the captured id. An unknown id leaves the list
      // as it was and still gets a success reply.
      Json rest = Json::array();
      for (const auto& a : assignments)
        if (a["id"] != r.capture("id")) rest.push_back(a);
      assignments = rest;
      return Reply::json("{}");
    });
    // This reply and the user list below are fixed: they keep reporting two users whatever the
    // tests do to `own` and `groups`.
    yt.on("GET", "/api/admin/projects/{id}/team",
          Reply::json(R"({"id": "t-1", "name": "ABC Team", "ringId": "ring", "usersCount": 2})"));
    yt.on("GET", "/api/admin/projects/{id}/team/users", Reply::json(R"([
      {"id": "1-1", "login": "ann", "fullName": "Ann Lee"}, {"id": "1-2", "login": "bob", "fullName": "Bob"}])"));
    yt.on("GET", "/api/admin/projects/{id}/team/ownUsers", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      return Reply::json(own.dump());
    });
    yt.on("GET", "/api/admin/projects/{id}/team/groups", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      return Reply::json(groups.dump());
    });
    yt.on("POST", "/api/admin/projects/{id}/team", [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      Json body = Json::parse(r.body);
      // A key missing from the body leaves its list alone, so {"groups":[]} empties the groups and
      // keeps the direct members.
      if (!keep && body.contains("ownUsers")) own = body["ownUsers"];
      if (!keep && body.contains("groups")) groups = body["groups"];
      // The reply carries no members, so it cannot tell whether the change took effect; that takes
      // another read of the lists.
      return Reply::json(R"({"id": "t-1", "name": "ABC Team"})");
    });
  }

  // Bodies of the team POSTs sent so far for project id 0-1, which is ABC. A POST to another
  // project would not be counted here.
  std::vector<std::string> team_posts() const {
    std::vector<std::string> out;
    for (const auto& r : yt.requests("POST", "/api/admin/projects/0-1/team")) out.push_back(r.body);
    return out;
  }
};

TEST_F(TeamTest, List) {
  const std::string members =
      "+-------+---------+-------+-------------+\n"
      "| TYPE  | NAME    | LOGIN | ROLES       |\n"
      "+=======================================+\n"
      "| user  | Ann Lee | ann   | Contributor |\n"
      "|-------+---------+-------+-------------|\n"
      "| group | devs    |       | Contributor |\n"
      "+-------+---------+-------+-------------+\n";
  const std::string others =
      "+------+------+-------+---------------+\n"
      "| TYPE | NAME | LOGIN | ROLES         |\n"
      "+=====================================+\n"
      "| user | Cid  | cid   | Project Admin |\n"
      "+------+------+-------+---------------+\n";
  // The two users include bob, who comes in through devs and gets no row of his own; the table has
  // one direct member and one group.
  const std::string header = "Team: ABC Team (users: 2, direct: 1, groups: 1)\n";
  const std::string heading = "Other people with access (project-scoped roles, not team members):\n";
  EXPECT_EQ(run({"project", "team", "list", "ABC"}).out, header + members);
  EXPECT_EQ(run({"project", "team", "list", "ABC", "--all"}).out, header + members + heading + others);
  // Quiet mode drops the header and the heading but keeps both tables.
  EXPECT_EQ(run({"-q", "project", "team", "list", "ABC", "--all"}).out, members + others);

  auto json = run({"-q", "project", "team", "list", "ABC", "--json"}).out;
  auto doc = Json::parse(json);
  // The JSON type keeps insertion order, so this checks the order of the keys as well as their
  // presence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"project", "team", "members", "roles"}));
  // A group has an empty login rather than none, so both kinds of member share one set of keys.
  EXPECT_EQ(doc["members"][1].dump(), R"({"kind":"group","id":"g-1","name":"devs","login":"","roles":["Contributor"]})");
  EXPECT_EQ(doc["roles"].size(), 3u);  // the assignments of ABC only
  doc = Json::parse(run({"project", "team", "list", "ABC", "--json", "--all"}).out);
  keys.clear();
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  // "others" appears only with --all, and its place is before "roles".
  EXPECT_EQ(keys, (std::vector<std::string>{"project", "team", "members", "others", "roles"}));
  EXPECT_EQ(doc["others"][0]["login"], "cid");

  // No members and no outside holders.
  own = Json::array();
  groups = Json::array();
  assignments = Json::array();
  // The direct and group counts fall to 0 while the user count stays 2, because that comes from
  // the fixed replies. With no assignments left, the second section says "None." instead of
  // showing an empty table.
  EXPECT_EQ(run({"project", "team", "list", "ABC", "--all"}).out,
            "Team: ABC Team (users: 2, direct: 0, groups: 0)\nNo team members.\n" + heading + "None.\n");
  // With --all the key stays present as an empty array, so a reader of the JSON need not handle a
  // missing key.
  EXPECT_EQ(Json::parse(run({"project", "team", "list", "ABC", "--all", "--json"}).out)["others"], Json::array());

  yt.clear_journal();
  auto missing = run({"project", "team", "list", "ZZZ"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Error: read the team of ZZZ\n\nCaused by:\n    project 'ZZZ' not found\n");
  // Registering the route again has to take the place of the constructor's handler. It comes last
  // because later listings in this test would fail too.
  yt.on("GET", "/api/assignedRoles", Reply::error(403));
  EXPECT_EQ(run({"project", "team", "list", "ABC"}).err,
            "Error: read the role assignments of ABC\n\nCaused by:\n    permission denied: reading the role assignments "
            "of project 'ABC' requires the 'Read Project' permission for your YouTrack account\n");
}

TEST_F(TeamTest, AddAndRemove) {
  // bob already belongs through devs, but only direct membership counts here, so the add goes
  // ahead.
  auto r = run({"project", "team", "add", "ABC", "--user", "bob"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added user 'bob' to the ABC team.\n");
  // The POST replaces the list, so the body repeats ann's id 1-1 before bob's 1-2; sending bob
  // alone would remove ann.
  EXPECT_EQ(team_posts(), std::vector<std::string>{R"({"ownUsers":[{"id":"1-1"},{"id":"1-2"}]})"});
  EXPECT_EQ(run({"project", "team", "remove", "ABC", "--group", "devs"}).out, "Removed group 'devs' from the ABC team.\n");
  // Removing the only group sends an empty array, and ownUsers is left out so the direct members
  // stay.
  EXPECT_EQ(team_posts().back(), R"({"groups":[]})");
  auto json = run({"-q", "project", "team", "add", "ABC", "--group", "ops", "--json"});
  EXPECT_THAT(json.out, ::testing::StartsWith("{\n  \"id\": \"t-1\",\n  \"name\": \"ABC Team\","));
  // The POST reply has no groups, so g-2 in this output shows that the command prints more than
  // that reply.
  EXPECT_THAT(json.out, HasSubstr("\"groups\": [\n    {\n      \"id\": \"g-2\""));
  EXPECT_EQ(run({"-q", "project", "team", "remove", "ABC", "--user", "bob"}).out, "");

  // Four changes have been posted by now, leaving ann as the only direct member and ops as the
  // only group. The cases below depend on this: devs is refused because it was removed above.
  const std::size_t posts = team_posts().size();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"add", "ABC", "--user", "ann"},
       "Error: add user 'ann' to the ABC team\n\nCaused by:\n    user 'ann' is already a direct member of the 'ABC' team\n"},
      {{"remove", "ABC", "--user", "cid"},
       "Error: remove user 'cid' from the ABC team\n\nCaused by:\n    user 'cid' is not a direct member of the 'ABC' "
       "team\n"},
      {{"remove", "ABC", "--group", "devs"},
       "Error: remove group 'devs' from the ABC team\n\nCaused by:\n    group 'devs' is not a member group of the "
       "'ABC' team\n"},
      {{"add", "ABC", "--user", "zed"},
       "Error: add user 'zed' to the ABC team\n\nCaused by:\n    user 'zed' not found\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"project", "team"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args).err, c.err);
  }
  // The count has not moved, so each refusal came before a team POST was sent.
  EXPECT_EQ(team_posts().size(), posts);

  // From here the server accepts changes without applying them. Adding and removing have separate
  // messages, and only the one for removing points to the web UI.
  keep = true;
  EXPECT_EQ(run({"project", "team", "add", "ABC", "--user", "cid"}).err,
            "Error: add user 'cid' to the ABC team\n\nCaused by:\n    user 'cid' was not added to the 'ABC' team; the API "
            "accepted the request but the team is unchanged\n");
  EXPECT_EQ(run({"project", "team", "remove", "ABC", "--user", "ann"}).err,
            "Error: remove user 'ann' from the ABC team\n\nCaused by:\n    user 'ann' could not be removed from the "
            "'ABC' team via the API; remove it from Administration > Projects > ABC > Access in the web UI\n");
}

TEST_F(TeamTest, GrantAndRevoke) {
  auto r = run({"project", "team", "grant", "ABC", "--user", "bob", "--role", "Contributor"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Granted 'Contributor' on ABC to user 'bob'.\n");
  auto posted = yt.requests("POST", "/api/assignedRoles");
  // Stops the test if there is no single request, since the next check indexes the first one.
  ASSERT_EQ(posted.size(), 1u);
  // Names have been turned into ids by now: Contributor is r-1, bob is 1-2 and ABC is 0-1.
  EXPECT_EQ(posted[0].body, R"({"role":{"id":"r-1"},"holder":{"id":"1-2","$type":"User"},)"
                            R"("scope":{"$type":"ProjectScope","project":{"id":"0-1"}}})");
  auto json = Json::parse(run({"-q", "project", "team", "grant", "ABC", "--group", "ops", "--role", "Project Admin",
                               "--json"})
                              .out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "role", "holder", "scope"}));

  // bob and devs hold Contributor on ABC too at this point, so the command has to match both
  // holder and role to arrive at ar-1.
  EXPECT_EQ(run({"project", "team", "revoke", "ABC", "--user", "ann", "--role", "Contributor"}).out,
            "Revoked 'Contributor' on ABC from user 'ann'.\n");
  EXPECT_EQ(writes().back(), "DELETE /api/assignedRoles/ar-1");
  EXPECT_EQ(run({"-q", "project", "team", "revoke", "ABC", "--user", "cid", "--role", "Project Admin", "--json"}).out,
            "{\n  \"project\": \"ABC\",\n  \"action\": \"team-revoke\",\n  \"role\": \"Project Admin\",\n"
            "  \"holder\": \"user 'cid'\",\n  \"dry_run\": false,\n  \"ok\": true\n}\n");
  EXPECT_EQ(run({"-q", "project", "team", "revoke", "ABC", "--group", "devs", "--role", "Contributor"}).out, "");

  // What remains is bob's ar-4 on OLD and the two new grants. The first case needs bob's
  // Contributor grant from the top of this test. The last one shows that revoke compares role
  // names by exact case, and that it reports an unknown name as not held where grant lists the
  // available roles.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"grant", "ABC", "--user", "bob", "--role", "Contributor"},
       "Error: grant 'Contributor' on ABC to user 'bob'\n\nCaused by:\n    user 'bob' already holds the 'Contributor' "
       "role on 'ABC'\n"},
      {{"grant", "ABC", "--user", "bob", "--role", "Owner"},
       "Error: grant 'Owner' on ABC to user 'bob'\n\nCaused by:\n    role 'Owner' not found; available roles: "
       "Contributor, Project Admin\n"},
      {{"revoke", "ABC", "--user", "bob", "--role", "contributor"},
       "Error: revoke 'contributor' on ABC from user 'bob'\n\nCaused by:\n    user 'bob' does not hold the "
       "'contributor' role on 'ABC'\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"project", "team"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args).err, c.err);
  }
}

TEST_F(TeamTest, DryRunsMakeNoRequest) {
  // Nothing is looked up in a dry run, so the unknown project NOPE is accepted and payloads carry
  // login, name and shortName where a real request has ids. A team payload also shows just the
  // member being changed, not the full list. Quiet mode prints nothing unless --json is given.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"add", "NOPE", "--group", "Developers"},
       "DRY-RUN: would send POST /api/admin/projects/<NOPE>/team (groups, add group 'Developers')\n"
       "payload: {\"groups\":[{\"name\":\"Developers\"}]}\n"},
      {{"remove", "NOPE", "--user", "jdoe"},
       "DRY-RUN: would send POST /api/admin/projects/<NOPE>/team (ownUsers, remove user 'jdoe')\n"
       "payload: {\"ownUsers\":[{\"login\":\"jdoe\"}]}\n"},
      {{"grant", "NOPE", "--group", "Developers", "--role", "Contributor"},
       "DRY-RUN: would send POST /api/assignedRoles\n"
       "payload: {\"role\":{\"name\":\"Contributor\"},\"holder\":{\"name\":\"Developers\"},"
       "\"scope\":{\"$type\":\"ProjectScope\",\"project\":{\"shortName\":\"NOPE\"}}}\n"},
      {{"revoke", "NOPE", "--user", "jdoe", "--role", "Contributor"},
       "DRY-RUN: would send DELETE /api/assignedRoles/<'Contributor' held by user 'jdoe' on NOPE>\n"},
      {{"revoke", "NOPE", "--user", "jdoe", "--role", "Contributor", "--json", "-q"},
       "{\n  \"project\": \"NOPE\",\n  \"action\": \"team-revoke\",\n  \"dry_run\": true,\n  \"endpoint\": \"DELETE "
       "/api/assignedRoles/<'Contributor' held by user 'jdoe' on NOPE>\",\n  \"payload\": null\n}\n"},
      {{"add", "NOPE", "--user", "jdoe", "-q"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--dry-run", "project", "team"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // Checked after the loop, so one request from any of the cases would fail it.
  EXPECT_TRUE(yt.journal().empty());

  // A dry run builds no client, so it works without credentials.
  home.write("orvane.yml", "url: \ntoken: \n");
  // The same command without --dry-run fails on the next line, which shows that the empty settings
  // are really in effect.
  EXPECT_EQ(run({"--dry-run", "-q", "project", "team", "add", "ABC", "--user", "x"}).status, 0);
  EXPECT_EQ(run({"project", "team", "add", "ABC", "--user", "x"}).err,
            "Error: url and token must be set; run 'orvane auth login --base-url <url>'\n");
}

// Giving neither option and giving both are the same error. `describe` supplies the wording, such
// as "user 'jdoe'", that the command messages use.
TEST(TeamMemberTest, ExactlyOneOfUserAndGroup) {
  using commands::project::team::member;
  EXPECT_EQ(member(std::nullopt, std::nullopt).error().message(), "pass exactly one of --user or --group");
  EXPECT_EQ(member("a", "b").error().message(), "pass exactly one of --user or --group");
  EXPECT_EQ(member("jdoe", std::nullopt)->describe(), "user 'jdoe'");
  EXPECT_EQ(member(std::nullopt, "Developers")->describe(), "group 'Developers'");
}

}  // namespace
}  // namespace orvane::testing
