/*
 * Checks how a project's access list is put together from its team and the roles assigned in it.
 * member_rows makes the rows of the team's people and groups, and of the team itself; other_rows
 * then takes rows already listed and adds the holders among the assignments that are not there
 * yet. holder_kind sorts a holder's type into user, group or team. The expected rows are mostly
 * written as JSON text, so the order of rows and roles counts.
 */
#include "client/project_access.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvane::project_access {
namespace {

using models::AssignedRole;

// The fields a case leaves out stay empty strings, as member_rows is to match a holder by id and
// type without them.
AssignedRole grant(std::string role, std::string holder_id, std::string type,
                   std::string name = "", std::string login = "", std::string full_name = "") {
  AssignedRole a;
  a.role.name = std::move(role);
  a.holder = models::RoleHolder{std::move(holder_id), std::move(type), std::move(name),
                                std::move(login), std::move(full_name)};
  return a;
}

// One string for the whole list compares each field at once, and a failure prints the rows in
// full.
std::string rows_text(const std::vector<AccessRow>& rows) {
  return json::compact(record::to_value(rows));
}

TEST(ProjectAccess, MemberRows) {
  models::ProjectTeam team;
  team.id = "team-1";
  team.name = "Demo Team";
  // u9 stands in `users` only and is expected in no row: the people come from `ownUsers`.
  team.users = {models::User{"u9", "only-in-users", "", "", false}};
  // bo has no full name, so the row's name falls back to the login.
  team.ownUsers = {models::User{"u1", "ada", "Ada", "", false},
                   models::User{"u2", "bo", "", "", false}};
  team.groups = {models::UserGroup{"g1", "Devs", "UserGroup", ""}};

  // No role of the team's own: no team row.
  EXPECT_EQ(rows_text(member_rows(team, {grant("Developer", "u1", "User")})),
            R"([{"kind":"user","id":"u1","name":"Ada","login":"ada","roles":["Developer"]},)"
            R"({"kind":"user","id":"u2","name":"bo","login":"bo","roles":[]},)"
            R"({"kind":"group","id":"g1","name":"Devs","login":"","roles":[]}])");

  // The team's two roles are split by a group's role, yet they gather in one row in the order
  // given, Observer then Admin. That row comes last, after two users and one group.
  const std::vector<AssignedRole> assignments{grant("Observer", "team-1", "ProjectTeam"),
                                              grant("Developer", "g1", "UserGroup"),
                                              grant("Admin", "team-1", "ProjectTeam")};
  auto rows = member_rows(team, assignments);
  // Stops the test here if the count is wrong, as rows[2] and rows[3] are read below.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows_text({rows[3]}),
            R"([{"kind":"team","id":"team-1","name":"Demo Team","login":"",)"
            R"("roles":["Observer","Admin"]}])");
  EXPECT_EQ(rows[2].roles, (std::vector<std::string>{"Developer"}));

  EXPECT_TRUE(member_rows(models::ProjectTeam{}, {}).empty());
}

TEST(ProjectAccess, OtherRows) {
  // u1 and team-1 are listed already, so their assignments add no row.
  const std::vector<AccessRow> listed{{"user", "u1", "Ada", "ada", {"Developer"}},
                                      {"team", "team-1", "Demo Team", "", {"Observer"}}};
  // u7 holds three assignments that end in one row, at the place of the first, with the repeated
  // Reporter kept. The holder x has no type and is shown as a group.
  const std::vector<AssignedRole> assignments{
      grant("Developer", "u1", "User", "", "ada", "Ada"),
      grant("Reporter", "u7", "User", "carl", "carl", ""),
      grant("Observer", "team-1", "ProjectTeam"),
      grant("Developer", "g5", "UserGroup", "QA"),
      grant("Admin", "u7", "User", "carl", "carl", ""),
      grant("Viewer", "x", "", "Someone"),
      grant("Reporter", "u7", "User", "carl", "carl", ""),
      grant("Admin", "t2", "ProjectTeam", "Other team"),
  };
  EXPECT_EQ(rows_text(other_rows(listed, assignments)),
            R"([{"kind":"user","id":"u7","name":"carl","login":"carl","roles":["Reporter","Admin","Reporter"]},)"
            R"({"kind":"group","id":"g5","name":"QA","login":"","roles":["Developer"]},)"
            R"({"kind":"group","id":"x","name":"Someone","login":"","roles":["Viewer"]},)"
            R"({"kind":"team","id":"t2","name":"Other team","login":"","roles":["Admin"]}])");
}

// The type is matched exactly, case included: "user" and "projectteam" are neither of the known
// names and fall to "group", as does an empty type.
TEST(ProjectAccess, HolderKind) {
  struct Case {
    const char* type;
    const char* kind;
  } cases[] = {{"ProjectTeam", "team"}, {"User", "user"},  {"user", "group"},
               {"UserGroup", "group"},  {"", "group"},     {"projectteam", "group"}};
  for (const auto& c : cases) EXPECT_EQ(holder_kind(c.type), c.kind) << c.type;
}

}  // namespace
}  // namespace orvane::project_access
