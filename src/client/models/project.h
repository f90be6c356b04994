// Projects, project teams, user groups, roles and role assignments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "client/models/user.h"

namespace orvane::models {

// The schema marks id and shortName as required, while the other members may be missing from the
// text without that flag being involved. Equality covers the whole record, down to the leader's
// own members.
struct Project {
  std::string id;
  std::string shortName;
  std::string name;
  std::string description;
  bool archived = false;
  std::optional<User> leader;
  bool operator==(const Project&) const = default;
};

// Plain strings throughout, so a value that was not given reads as "" and cannot be told apart
// from an empty one.
struct UserGroup {
  std::string id;
  std::string name;
  std::string type;  // JSON "$type": YouTrack's entity type name, not a variant tag
  std::string ringId;
  bool operator==(const UserGroup&) const = default;
};

// project_access::member_rows builds its rows from ownUsers and groups and leaves users and
// usersCount alone. A change to what those two lists hold therefore changes the rows shown for a
// project. The team's own id is also matched against role holders there.
struct ProjectTeam {
  std::string id;
  std::string name;
  std::string ringId;
  std::uint32_t usersCount = 0;
  std::vector<User> users;
  std::vector<User> ownUsers;  // direct members
  std::vector<UserGroup> groups;
  bool operator==(const ProjectTeam&) const = default;
};

struct Role {
  std::string id;
  std::string name;
  std::string description;
  bool operator==(const Role&) const = default;
};

// One record serves users, groups and teams, told apart by type. is_group() is also true for
// "ProjectTeam" and for an empty type, so code that must tell a team from a group uses
// project_access::holder_kind() instead. The display name there is fullName, or name when fullName
// is empty.
struct RoleHolder {
  std::string id;
  std::string type;  // JSON "$type": "User" for a user
  std::string name;
  std::string login;
  std::string fullName;
  bool operator==(const RoleHolder&) const = default;

  // False exactly when the type is "User".
  bool is_group() const { return type != "User"; }
};

// The project is optional, and project_short_name() turns its absence into "" so that callers need
// no test of their own.
struct RoleScope {
  std::string id;
  std::string type;  // JSON "$type"
  std::optional<Project> project;
  bool operator==(const RoleScope&) const = default;

  // The project's short name, or "" without a project.
  std::string_view project_short_name() const {
    // Both arms are string_view on purpose: mixing the std::string with a literal would make a
    // temporary string and return a view of freed text. The view points into this scope's project,
    // so it must not outlive the scope or a change of shortName.
    return project ? std::string_view(project->shortName) : std::string_view();
  }
};

// One grant of one role to one holder in one scope. A holder with three roles appears as three
// records sharing holder.id, which is the key project_access gathers them by.
struct AssignedRole {
  std::string id;
  Role role;
  RoleHolder holder;
  RoleScope scope;
  bool operator==(const AssignedRole&) const = default;
};

// The parameter is unnamed because its type alone selects this overload. Each string is the JSON
// key and must stay as it is even if the C++ member is renamed.
constexpr auto describe(record::Of<Project>) {
  using namespace record;
  return schema<Project>("Project",
                         field("id", &Project::id, required),
                         field("shortName", &Project::shortName, required),
                         field("name", &Project::name, null_empty),
                         field("description", &Project::description, null_empty),
                         field("archived", &Project::archived),
                         field("leader", &Project::leader));
}

constexpr auto describe(record::Of<UserGroup>) {
  using namespace record;
  return schema<UserGroup>("UserGroup",
                           field("id", &UserGroup::id, null_empty),
                           field("name", &UserGroup::name, null_empty),
                           field("$type", &UserGroup::type, omit_empty),
                           field("ringId", &UserGroup::ringId, null_empty));
}

// Of the three lists, users is the one without null_empty, so keep the flags with their own keys
// when reordering.
constexpr auto describe(record::Of<ProjectTeam>) {
  using namespace record;
  return schema<ProjectTeam>("ProjectTeam",
                             field("id", &ProjectTeam::id, null_empty),
                             field("name", &ProjectTeam::name, null_empty),
                             field("ringId", &ProjectTeam::ringId, null_empty),
                             field("usersCount", &ProjectTeam::usersCount, null_empty),
                             field("users", &ProjectTeam::users),
                             field("ownUsers", &ProjectTeam::ownUsers, null_empty),
                             field("groups", &ProjectTeam::groups, null_empty));
}

constexpr auto describe(record::Of<Role>) {
  using namespace record;
  return schema<Role>("Role",
                      field("id", &Role::id, null_empty),
                      field("name", &Role::name, null_empty),
                      field("description", &Role::description, null_empty));
}

// The key "$type" maps to the member type, since the two names differ here; is_group() and
// holder_kind() depend on that value.
constexpr auto describe(record::Of<RoleHolder>) {
  using namespace record;
  return schema<RoleHolder>("RoleHolder",
                            field("id", &RoleHolder::id, null_empty),
                            field("$type", &RoleHolder::type, omit_empty),
                            field("name", &RoleHolder::name, null_empty),
                            field("login", &RoleHolder::login, null_empty),
                            field("fullName", &RoleHolder::fullName, null_empty));
}

constexpr auto describe(record::Of<RoleScope>) {
  using namespace record;
  return schema<RoleScope>("RoleScope",
                           field("id", &RoleScope::id, null_empty),
                           field("$type", &RoleScope::type, omit_empty),
                           field("project", &RoleScope::project, omit_absent));
}

// role, holder and scope are nested records, described by their own overloads above.
constexpr auto describe(record::Of<AssignedRole>) {
  using namespace record;
  return schema<AssignedRole>("AssignedRole",
                              field("id", &AssignedRole::id, null_empty),
                              field("role", &AssignedRole::role),
                              field("holder", &AssignedRole::holder),
                              field("scope", &AssignedRole::scope));
}

}  // namespace orvane::models
