// Project teams and project-scoped roles. People, groups and roles are named
// as a user types them and resolved by exact comparison; every change checks
// the current state first, and team changes are read back afterwards.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/project.h"
#include "client/models/user.h"

namespace orvane::api {

inline constexpr std::string_view TEAM_FIELDS = "id,name,ringId,usersCount";
inline constexpr std::string_view GROUP_FIELDS = "id,$type,name,ringId";
inline constexpr std::string_view ROLE_FIELDS = "id,name,description";
inline constexpr std::string_view ASSIGNED_ROLE_FIELDS =
    "id,role(id,name,description),holder(id,$type,name,login,fullName),scope(id,$type,project(id,shortName,name))";

// A prospective team member or role holder, as the caller named it.
struct TeamMember {
  struct User {
    std::string login;
  };
  struct Group {
    std::string name;
  };
  std::variant<User, Group> value;

  static TeamMember user(std::string login) { return TeamMember{User{std::move(login)}}; }
  static TeamMember group(std::string name) { return TeamMember{Group{std::move(name)}}; }
  bool is_group() const { return std::holds_alternative<Group>(value); }
  // "user '{login}'" or "group '{name}'".
  std::string describe() const;
};

// The holder a grant would name: "$type" "User" for a user, the group's own for a group.
ApiResult<models::RoleHolder> resolve_holder(const client::Client& client, const TeamMember& member);

ApiResult<std::vector<models::User>> team_own_users(const client::Client& client, std::string_view project_id);
ApiResult<std::vector<models::UserGroup>> team_groups(const client::Client& client, std::string_view project_id);
ApiResult<std::vector<models::User>> team_users(const client::Client& client, std::string_view project_id);
// The team with its direct members, groups and users.
ApiResult<models::ProjectTeam> project_team_by_id(const client::Client& client, std::string_view project_id);
ApiResult<models::ProjectTeam> get_project_team(const client::Client& client, std::string_view short_name);

// Whether a group of that kind (or a direct member, for a user) has the id;
// the team's `users` never count.
bool team_contains(const models::ProjectTeam& team, const TeamMember& kind, std::string_view id);
// {"id"} and "$type" when the group has one.
json::Json group_ref(const models::UserGroup& group);
ApiResult<void> post_project_team(const client::Client& client, std::string_view project_id, const json::Json& body);

// The team as read back after the change.
ApiResult<models::ProjectTeam> add_project_team_member(const client::Client& client, std::string_view short_name,
                                                       const TeamMember& member);
ApiResult<models::ProjectTeam> remove_project_team_member(const client::Client& client, std::string_view short_name,
                                                          const TeamMember& member);

// The first role named exactly `name`, in server order.
ApiResult<models::Role> resolve_role(const client::Client& client, std::string_view name);
// The role assignments scoped to the project with this id, in server order.
ApiResult<std::vector<models::AssignedRole>> assigned_roles_for_project(const client::Client& client,
                                                                        std::string_view project_id,
                                                                        std::string_view project_label);
ApiResult<std::vector<models::AssignedRole>> list_project_assigned_roles(const client::Client& client,
                                                                         std::string_view short_name);
// The new assignment as the server returns it.
ApiResult<models::AssignedRole> grant_project_role(const client::Client& client, std::string_view short_name,
                                                   const TeamMember& member, std::string_view role_name);
ApiResult<void> revoke_project_role(const client::Client& client, std::string_view short_name,
                                    const TeamMember& member, std::string_view role_name);

}  // namespace orvane::api
