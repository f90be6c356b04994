// The project tools: reading projects, their states, VCS processors and team,
// changing the team's members and the project's role holders.
#pragma once

#include <optional>
#include <string>

#include "client/api/teams.h"
#include "mcp/args/projects.h"
#include "mcp/tools/outcome.h"

namespace orvane::mcp::tools::projects {

ToolAnswer list_projects(ToolClient client, NoArgs args);
ToolAnswer get_project(ToolClient client, ProjectRefArgs args);
// The values of the project's "State" field.
ToolAnswer list_states(ToolClient client, ProjectRefArgs args);
ToolAnswer list_vcs_processors(ToolClient client, ProjectRefArgs args);
// {"project", "team", "members", "others" (only with `all`), "roles"}.
ToolAnswer list_team(ToolClient client, ProjectTeamArgs args);

// The user or the group a team or role change acts on; anything but exactly
// one of the two is -32602. An empty text counts as given.
McpResult<api::TeamMember> member(const std::optional<std::string>& user, const std::optional<std::string>& group);

// The team as read back after the change.
ToolAnswer add_team_member(ToolClient client, TeamMemberArgs args);
ToolAnswer remove_team_member(ToolClient client, TeamMemberArgs args);
// The new assignment as the server returns it.
ToolAnswer grant_role(ToolClient client, ProjectRoleArgs args);
// {"project", "role", "holder", "revoked": true}.
ToolAnswer revoke_role(ToolClient client, ProjectRoleArgs args);

}  // namespace orvane::mcp::tools::projects
