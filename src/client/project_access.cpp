/*
 * Turns a project's team and its role assignments into rows for display. member_rows() lists the
 * team's direct users, its groups and, if it holds roles, the team itself; other_rows() takes
 * those rows and adds the role holders they lack. Both gather role names through roles_of().
 */
#include "client/project_access.h"

#include <unordered_set>

#include "base/record_codec.h"

namespace orvane::project_access {

namespace {

// Names come in assignment order, and a role granted twice is listed twice.
std::vector<std::string> roles_of(std::string_view holder_id,
                                  const std::vector<models::AssignedRole>& assignments) {
  std::vector<std::string> roles;
  for (const auto& a : assignments) {
    if (a.holder.id == holder_id) roles.push_back(a.role.name);
  }
  return roles;
}

}  // namespace

std::vector<AccessRow> member_rows(const models::ProjectTeam& team,
                                   const std::vector<models::AssignedRole>& assignments) {
  std::vector<AccessRow> rows;
  for (const auto& u : team.ownUsers) {
    rows.push_back(AccessRow{"user", u.id, u.fullName.empty() ? u.login : u.fullName, u.login,
                             roles_of(u.id, assignments)});
  }
  for (const auto& g : team.groups) {
    rows.push_back(AccessRow{"group", g.id, g.name, "", roles_of(g.id, assignments)});
  }
  std::vector<std::string> team_roles = roles_of(team.id, assignments);
  if (!team_roles.empty()) {
    rows.push_back(AccessRow{"team", team.id, team.name, "", std::move(team_roles)});
  }
  return rows;
}

std::vector<AccessRow> other_rows(const std::vector<AccessRow>& listed,
                                  const std::vector<models::AssignedRole>& assignments) {
  // The views borrow ids from the two arguments, which outlive this local set.
  std::unordered_set<std::string_view> seen;
  for (const auto& row : listed) seen.insert(row.id);
  std::vector<AccessRow> rows;
  for (const auto& a : assignments) {
    const models::RoleHolder& h = a.holder;
    // Insertion fails for ids already listed and for repeats, so a holder with three assignments
    // gets one row carrying three roles.
    if (!seen.insert(h.id).second) continue;
    rows.push_back(AccessRow{std::string(holder_kind(h.type)), h.id,
                             h.fullName.empty() ? h.name : h.fullName, h.login,
                             roles_of(h.id, assignments)});
  }
  return rows;
}

// Any other type, the empty one included, counts as a group.
std::string_view holder_kind(std::string_view type) {
  if (type == "ProjectTeam") return "team";
  if (type == "User") return "user";
  return "group";
}

}  // namespace orvane::project_access

ORVANE_RECORD_OUTPUT(orvane::project_access::AccessRow);
