/*
 * Answers the project tools, from plain reads to changes of the team and of role holders. The
 * simple reads convert one API result to JSON, while the team listing merges two reads into one
 * document. The four changes first run member, which turns the optional user and group into one
 * target, and on its error they stop before any API call. Three of them answer with what the API
 * returns; revoking a role gets no value back and composes its own confirmation.
 */
#include "mcp/tools/projects.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "client/api/projects.h"
#include "client/api/vcs.h"
#include "client/project_access.h"

namespace orvane::mcp::tools::projects {

ToolAnswer list_projects(ToolClient client, NoArgs) { return json_or_internal(api::list_projects(*client)); }

ToolAnswer get_project(ToolClient client, ProjectRefArgs args) {
  return json_or_internal(api::get_project(*client, args.short_name));
}

ToolAnswer list_states(ToolClient client, ProjectRefArgs args) {
  return json_or_internal(api::list_project_states(*client, args.short_name));
}

ToolAnswer list_vcs_processors(ToolClient client, ProjectRefArgs args) {
  return json_or_internal(api::list_project_vcs_processors(*client, args.short_name));
}

ToolAnswer list_team(ToolClient client, ProjectTeamArgs args) {
  // The team and the assigned roles are separate reads and the rows below need both, so a failure
  // of either fails the whole call instead of giving a partial listing.
  api::ApiResult<models::ProjectTeam> team = api::get_project_team(*client, args.short_name);
  if (!team) return std::unexpected(error::internal_error(team.error()));
  api::ApiResult<std::vector<models::AssignedRole>> roles = api::list_project_assigned_roles(*client, args.short_name);
  if (!roles) return std::unexpected(error::internal_error(roles.error()));

  // Kept in a local because other_rows takes these rows as input too.
  const std::vector<project_access::AccessRow> members = project_access::member_rows(*team, *roles);
  util::JsonValue shown = util::JsonValue::object();
  shown["project"] = args.short_name;
  shown["team"] = record::to_value(*team);
  shown["members"] = record::to_value(members);
  // Unless all is true, "others" is left out entirely and not set to an empty list.
  if (args.all.value_or(false)) shown["others"] = record::to_value(project_access::other_rows(members, *roles));
  shown["roles"] = record::to_value(*roles);
  return util::json(shown);
}

McpResult<api::TeamMember> member(const std::optional<std::string>& user, const std::optional<std::string>& group) {
  // Only presence is tested, not content. With a user and no group the first line returns; with
  // both or neither given, neither condition holds and control falls to the error.
  if (user && !group) return api::TeamMember::user(*user);
  if (group && !user) return api::TeamMember::group(*group);
  return std::unexpected(error::invalid_params("pass exactly one of `user` or `group`"));
}

ToolAnswer add_team_member(ToolClient client, TeamMemberArgs args) {
  McpResult<api::TeamMember> who = member(args.user, args.group);
  if (!who) return std::unexpected(std::move(who).error());
  return written_json_or_internal(*client, api::add_project_team_member(*client, args.short_name, *who));
}

ToolAnswer remove_team_member(ToolClient client, TeamMemberArgs args) {
  McpResult<api::TeamMember> who = member(args.user, args.group);
  if (!who) return std::unexpected(std::move(who).error());
  return written_json_or_internal(*client, api::remove_project_team_member(*client, args.short_name, *who));
}

ToolAnswer grant_role(ToolClient client, ProjectRoleArgs args) {
  McpResult<api::TeamMember> who = member(args.user, args.group);
  if (!who) return std::unexpected(std::move(who).error());
  return written_json_or_internal(*client, api::grant_project_role(*client, args.short_name, *who, args.role));
}

ToolAnswer revoke_role(ToolClient client, ProjectRoleArgs args) {
  McpResult<api::TeamMember> who = member(args.user, args.group);
  if (!who) return std::unexpected(std::move(who).error());
  // Success is known only from the absence of an error, so the answer repeats the project and role
  // as the caller wrote them.
  api::ApiResult<void> revoked = api::revoke_project_role(*client, args.short_name, *who, args.role);
  if (!revoked) return std::unexpected(error::internal_error(revoked.error()));
  util::JsonValue result = util::JsonValue::object();
  result["project"] = args.short_name;
  result["role"] = args.role;
  // The description is taken from the target itself, so one member covers users and groups alike.
  result["holder"] = who->describe();
  result["revoked"] = true;
  return util::json(result);
}

}  // namespace orvane::mcp::tools::projects
