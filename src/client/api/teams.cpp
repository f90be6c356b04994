/*
 * Reads and changes project teams and the roles granted on a project. Callers give short names,
 * logins and group or role names, which are turned into ids before anything is compared or sent; a
 * revocation alone matches its role by name. A team change reads the current list, refuses a
 * change that would have no effect, posts the whole new list, then reads the team back to see
 * whether it took. Grants and revocations also check the current assignments first, but take the
 * server's reply as the result. The first failed step ends the call with an error.
 */
#include "client/api/teams.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <nlohmann/json.hpp>

#include "base/url.h"
#include "client/api/projects.h"
#include "client/api/records.h"
#include "client/api/users.h"

namespace orvane::api {
namespace {

// Only the project id is encoded; `rest` and `fields` go in as they are, so `rest` must be empty
// or start with a slash. For id "0-1", "/groups" and GROUP_FIELDS this gives
// "/api/admin/projects/0-1/team/groups?fields=id,$type,name,ringId".
std::string team_path(std::string_view project_id, std::string_view rest, std::string_view fields) {
  return fmt::format("/api/admin/projects/{}/team{}?fields={}", url::percent_encode_component(project_id), rest,
                     fields);
}

// Works for users and groups alike, as it needs nothing but an `id` member. An empty list gives
// false.
template <class T>
bool has_id(const std::vector<T>& items, std::string_view id) {
  return std::any_of(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
}

}  // namespace

std::string TeamMember::describe() const {
  if (const auto* group = std::get_if<Group>(&value)) return fmt::format("group '{}'", group->name);
  return fmt::format("user '{}'", std::get<User>(value).login);
}

// A group keeps the type the server gave it and has no login or full name, so those two stay
// empty. A user's full name fills both the general name and the full name.
ApiResult<models::RoleHolder> resolve_holder(const client::Client& client, const TeamMember& member) {
  if (const auto* group = std::get_if<TeamMember::Group>(&member.value)) {
    ORVANE_TRY_ASSIGN(auto found, resolve_group(client, group->name));
    return models::RoleHolder{found.id, found.type, found.name, "", ""};
  }
  const auto& login = std::get<TeamMember::User>(member.value).login;
  // Whatever stopped the read, the caller can only fix the login.
  auto user = get_user(client, login);
  if (!user) return std::unexpected(ApiError::invalid(fmt::format("user '{}' not found", login)));
  return models::RoleHolder{user->id, "User", user->fullName, user->login, user->fullName};
}

// The direct members alone. This is the list that adding or removing a user checks and rewrites.
ApiResult<std::vector<models::User>> team_own_users(const client::Client& client, std::string_view project_id) {
  return fetch_all_records<models::User>(client, team_path(project_id, "/ownUsers", USER_FIELDS));
}

ApiResult<std::vector<models::UserGroup>> team_groups(const client::Client& client, std::string_view project_id) {
  return fetch_all_records<models::UserGroup>(client, team_path(project_id, "/groups", GROUP_FIELDS));
}

// Read only to fill in the team that is returned; no membership check or change is based on it.
ApiResult<std::vector<models::User>> team_users(const client::Client& client, std::string_view project_id) {
  return fetch_all_records<models::User>(client, team_path(project_id, "/users", USER_FIELDS));
}

// Takes four reads, because TEAM_FIELDS does not ask for the member lists and each has its own
// endpoint. Only a failure of the first read is reworded through require_permission; errors from
// the other three are passed on as they come. No partly filled team is returned.
ApiResult<models::ProjectTeam> project_team_by_id(const client::Client& client, std::string_view project_id) {
  auto team = get_record<models::ProjectTeam>(client, team_path(project_id, "", TEAM_FIELDS));
  if (!team)
    return std::unexpected(require_permission(std::move(team).error(), "Read Project",
                                              fmt::format("reading the team of project '{}'", project_id)));
  ORVANE_TRY_ASSIGN(team->ownUsers, team_own_users(client, project_id));
  ORVANE_TRY_ASSIGN(team->groups, team_groups(client, project_id));
  ORVANE_TRY_ASSIGN(team->users, team_users(client, project_id));
  return team;
}

ApiResult<models::ProjectTeam> get_project_team(const client::Client& client, std::string_view short_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  return project_team_by_id(client, project.id);
}

// `kind` only picks the list to search; the name inside it is not compared, so `id` must already
// be the resolved one.
bool team_contains(const models::ProjectTeam& team, const TeamMember& kind, std::string_view id) {
  return kind.is_group() ? has_id(team.groups, id) : has_id(team.ownUsers, id);
}

// An empty type is left out rather than sent as an empty "$type".
json::Json group_ref(const models::UserGroup& group) {
  json::Json ref = json::Json::object();
  ref["id"] = group.id;
  if (!group.type.empty()) ref["$type"] = group.type;
  return ref;
}

// The reply's content is ignored, so success means no more than that the request was accepted.
// Callers that must know the outcome read the team again.
ApiResult<void> post_project_team(const client::Client& client, std::string_view project_id, const json::Json& body) {
  auto reply = client.post_ignore(team_path(project_id, "", TEAM_FIELDS), body);
  if (!reply)
    return std::unexpected(require_permission(ApiError(std::move(reply).error()), "Update Project",
                                              fmt::format("changing the team of project '{}'", project_id)));
  return {};
}

namespace {

// An empty `except_id` equals no id, so std::nullopt keeps every user. With users 1-2 and 1-3 and
// `except_id` "1-2", the result is [{"id": "1-3"}].
json::Json user_refs(const std::vector<models::User>& users, std::optional<std::string_view> except_id) {
  json::Json refs = json::Json::array();
  for (const auto& user : users)
    if (user.id != except_id) refs.push_back(json::Json{{"id", user.id}});
  return refs;
}

// collect_group_refs: every group but the one with `except_id`.
json::Json collect_group_refs(const std::vector<models::UserGroup>& groups,
                              std::optional<std::string_view> except_id) {
  json::Json refs = json::Json::array();
  for (const auto& group : groups)
    if (group.id != except_id) refs.push_back(group_ref(group));
  return refs;
}

}  // namespace

// Nothing is written until the project, the holder and the current list have all been read.
ApiResult<models::ProjectTeam> add_project_team_member(const client::Client& client, std::string_view short_name,
                                                       const TeamMember& member) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  ORVANE_TRY_ASSIGN(auto holder, resolve_holder(client, member));
  // The body gets just one key, "groups" or "ownUsers", according to the member's kind; the other
  // list is not mentioned.
  json::Json body = json::Json::object();
  if (member.is_group()) {
    ORVANE_TRY_ASSIGN(auto groups, team_groups(client, project.id));
    // Compares the resolved id, not the name the caller typed.
    if (has_id(groups, holder.id))
      return std::unexpected(ApiError::invalid(
          fmt::format("{} is already a member group of the '{}' team", member.describe(), short_name)));
    // The present groups must be sent along with the new one, since the post carries the full list
    // and a removal is expressed simply by leaving an id out.
    json::Json refs = collect_group_refs(groups, std::nullopt);
    refs.push_back(json::Json{{"id", holder.id}, {"$type", holder.type}});
    body["groups"] = std::move(refs);
  } else {
    ORVANE_TRY_ASSIGN(auto own, team_own_users(client, project.id));
    if (has_id(own, holder.id))
      return std::unexpected(ApiError::invalid(
          fmt::format("{} is already a direct member of the '{}' team", member.describe(), short_name)));
    json::Json refs = user_refs(own, std::nullopt);
    refs.push_back(json::Json{{"id", holder.id}});
    body["ownUsers"] = std::move(refs);
  }
  ORVANE_TRY(post_project_team(client, project.id, body));
  ORVANE_TRY_ASSIGN(auto team, project_team_by_id(client, project.id));
  // Looks in the list that was posted: a user who appears only in the team's `users` does not
  // count as added.
  if (!team_contains(team, member, holder.id))
    return std::unexpected(ApiError::invalid(
        fmt::format("{} was not added to the '{}' team; the API accepted the request but the team is unchanged",
                    member.describe(), short_name)));
  return team;
}

// Mirrors the addition: the member must be in the list now, and must be missing from it when the
// team is read back.
ApiResult<models::ProjectTeam> remove_project_team_member(const client::Client& client, std::string_view short_name,
                                                          const TeamMember& member) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  ORVANE_TRY_ASSIGN(auto holder, resolve_holder(client, member));
  json::Json body = json::Json::object();
  if (member.is_group()) {
    ORVANE_TRY_ASSIGN(auto groups, team_groups(client, project.id));
    if (!has_id(groups, holder.id))
      return std::unexpected(ApiError::invalid(
          fmt::format("{} is not a member group of the '{}' team", member.describe(), short_name)));
    // Taking out the last group sends an empty array, not a body without the key.
    body["groups"] = collect_group_refs(groups, holder.id);
  } else {
    ORVANE_TRY_ASSIGN(auto own, team_own_users(client, project.id));
    // Somebody who is in the team only through a group is refused here, as `ownUsers` does not
    // list them.
    if (!has_id(own, holder.id))
      return std::unexpected(ApiError::invalid(
          fmt::format("{} is not a direct member of the '{}' team", member.describe(), short_name)));
    body["ownUsers"] = user_refs(own, holder.id);
  }
  ORVANE_TRY(post_project_team(client, project.id, body));
  ORVANE_TRY_ASSIGN(auto team, project_team_by_id(client, project.id));
  // The post succeeded but the member is still there, so the caller is sent to the web UI instead
  // of being told the removal worked.
  if (team_contains(team, member, holder.id))
    return std::unexpected(ApiError::invalid(
        fmt::format("{} could not be removed from the '{}' team via the API; remove it from Administration > "
                    "Projects > {} > Access in the web UI",
                    member.describe(), short_name, short_name)));
  return team;
}

// The comparison is case-sensitive, and the whole role list is fetched on each call.
ApiResult<models::Role> resolve_role(const client::Client& client, std::string_view name) {
  ORVANE_TRY_ASSIGN(auto roles, fetch_all_records<models::Role>(client, fmt::format("/api/roles?fields={}", ROLE_FIELDS)));
  for (const auto& role : roles)
    if (role.name == name) return role;
  // Reached only when no role matched; the names go into the error so that the caller can correct
  // a misspelling.
  std::vector<std::string> names;
  for (const auto& role : roles) names.push_back(role.name);
  return std::unexpected(
      ApiError::invalid(fmt::format("role '{}' not found; available roles: {}", name, fmt::join(names, ", "))));
}

// `project_id` does the filtering, while `project_label` appears only in the error text.
ApiResult<std::vector<models::AssignedRole>> assigned_roles_for_project(const client::Client& client,
                                                                        std::string_view project_id,
                                                                        std::string_view project_label) {
  // The server offers no project filter here: every assignment is read.
  auto all = fetch_all_records<models::AssignedRole>(client,
                                                     fmt::format("/api/assignedRoles?fields={}", ASSIGNED_ROLE_FIELDS));
  if (!all)
    return std::unexpected(require_permission(std::move(all).error(), "Read Project",
                                              fmt::format("reading the role assignments of project '{}'", project_label)));
  std::vector<models::AssignedRole> out;
  // Assignments whose scope names no project are left out, so a role held more widely is not
  // reported here. Matches are moved, since the full list is dropped on return.
  for (auto& assignment : *all)
    if (assignment.scope.project && assignment.scope.project->id == project_id) out.push_back(std::move(assignment));
  return out;
}

ApiResult<std::vector<models::AssignedRole>> list_project_assigned_roles(const client::Client& client,
                                                                         std::string_view short_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  return assigned_roles_for_project(client, project.id, short_name);
}

// The role is resolved before the holder, so when both are wrong the error is about the role.
ApiResult<models::AssignedRole> grant_project_role(const client::Client& client, std::string_view short_name,
                                                   const TeamMember& member, std::string_view role_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  ORVANE_TRY_ASSIGN(auto role, resolve_role(client, role_name));
  ORVANE_TRY_ASSIGN(auto holder, resolve_holder(client, member));
  ORVANE_TRY_ASSIGN(auto assignments, assigned_roles_for_project(client, project.id, short_name));
  // Both ids must match for a duplicate. The same role held through another scope does not block
  // the grant.
  for (const auto& a : assignments)
    if (a.role.id == role.id && a.holder.id == holder.id)
      return std::unexpected(ApiError::invalid(
          fmt::format("{} already holds the '{}' role on '{}'", member.describe(), role_name, short_name)));

  // The holder needs its "$type" because a user and a group are sent under the same key; the
  // scope's type limits the role to this project.
  json::Json body = json::Json::object();
  body["role"] = json::Json{{"id", role.id}};
  body["holder"] = json::Json{{"id", holder.id}, {"$type", holder.type}};
  json::Json scope = json::Json::object();
  scope["$type"] = "ProjectScope";
  scope["project"] = json::Json{{"id", project.id}};
  body["scope"] = std::move(scope);

  // Unlike a team change, there is no second read: the assignment in the reply is the result.
  auto granted =
      post_record<models::AssignedRole>(client, fmt::format("/api/assignedRoles?fields={}", ASSIGNED_ROLE_FIELDS),
                                        body);
  if (!granted)
    return std::unexpected(require_permission(std::move(granted).error(), "Update Project",
                                              fmt::format("granting a role on project '{}'", short_name)));
  return granted;
}

// The role name is compared with the assignments directly and not resolved first, so a role that
// does not exist gives the same "does not hold" error as one that was never granted.
ApiResult<void> revoke_project_role(const client::Client& client, std::string_view short_name,
                                    const TeamMember& member, std::string_view role_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  ORVANE_TRY_ASSIGN(auto holder, resolve_holder(client, member));
  ORVANE_TRY_ASSIGN(auto assignments, assigned_roles_for_project(client, project.id, short_name));
  const models::AssignedRole* target = nullptr;
  // The assignment's id is needed to build the delete path, so one without an id cannot be the
  // target. The search stops at the first match, and one call deletes one assignment.
  for (const auto& a : assignments)
    if (!a.id.empty() && a.holder.id == holder.id && a.role.name == role_name) {
      // Points into `assignments`, which must stay alive and unchanged until the delete path is
      // built.
      target = &a;
      break;
    }
  if (target == nullptr)
    return std::unexpected(ApiError::invalid(
        fmt::format("{} does not hold the '{}' role on '{}'", member.describe(), role_name, short_name)));
  auto deleted = client.delete_ignore(fmt::format("/api/assignedRoles/{}", url::percent_encode_component(target->id)));
  if (!deleted)
    return std::unexpected(require_permission(ApiError(std::move(deleted).error()), "Update Project",
                                              fmt::format("revoking a role on project '{}'", short_name)));
  return {};
}

}  // namespace orvane::api
