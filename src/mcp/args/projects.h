// Argument records of the project tools: reading a project, its team and its
// role holders. Which of `user` and `group` must be given is the tools' rule.
#pragma once

#include <optional>
#include <string>

namespace orvane::mcp::tools::projects {

// list_projects.
struct NoArgs {
  std::optional<bool> dry_run;
  bool operator==(const NoArgs&) const = default;
};

// get_project, list_project_states, list_project_vcs_processors.
struct ProjectRefArgs {
  std::string short_name;
  std::optional<bool> dry_run;
  bool operator==(const ProjectRefArgs&) const = default;
};

// list_project_team.
struct ProjectTeamArgs {
  std::string short_name;
  std::optional<bool> all;
  std::optional<bool> dry_run;
  bool operator==(const ProjectTeamArgs&) const = default;
};

// add_project_team_member, remove_project_team_member.
struct TeamMemberArgs {
  std::string short_name;
  std::optional<std::string> user;
  std::optional<std::string> group;
  std::optional<bool> dry_run;
  bool operator==(const TeamMemberArgs&) const = default;
};

// grant_project_role, revoke_project_role.
struct ProjectRoleArgs {
  std::string short_name;
  std::string role;
  std::optional<std::string> user;
  std::optional<std::string> group;
  std::optional<bool> dry_run;
  bool operator==(const ProjectRoleArgs&) const = default;
};

std::string log_summary(const NoArgs& args);
std::string log_summary(const ProjectRefArgs& args);
std::string log_summary(const ProjectTeamArgs& args);
std::string log_summary(const TeamMemberArgs& args);
std::string log_summary(const ProjectRoleArgs& args);

}  // namespace orvane::mcp::tools::projects
