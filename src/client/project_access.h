// Who has access to a project, and with which roles, as one flat list built
// from the project team and the project's role assignments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "client/models/project.h"

namespace orvane::project_access {

struct AccessRow {
  std::string kind;  // "user", "group" or "team"
  std::string id;
  std::string name;
  std::string login;               // "" for group and team rows
  std::vector<std::string> roles;  // in assignment order, repeats kept
  bool operator==(const AccessRow&) const = default;
};

// The team's own users, then its groups, then the team itself when the
// team's id holds a role.
std::vector<AccessRow> member_rows(const models::ProjectTeam& team,
                                   const std::vector<models::AssignedRole>& assignments);

// One row per role holder not among `listed`, at its first assignment.
std::vector<AccessRow> other_rows(const std::vector<AccessRow>& listed,
                                  const std::vector<models::AssignedRole>& assignments);

// "team" for "ProjectTeam", "user" for "User", "group" for anything else.
std::string_view holder_kind(std::string_view type);

constexpr auto describe(record::Of<AccessRow>) {
  using namespace record;
  return schema<AccessRow>("AccessRow",
                           field("kind", &AccessRow::kind),
                           field("id", &AccessRow::id),
                           field("name", &AccessRow::name),
                           field("login", &AccessRow::login),
                           field("roles", &AccessRow::roles));
}

}  // namespace orvane::project_access
