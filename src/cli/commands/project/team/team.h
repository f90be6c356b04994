// `project team list|add|remove|grant|revoke`: who has access to a project,
// its team's members, and project-scoped role grants.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/api/teams.h"
#include "client/project_access.h"
#include "config_store/config.h"

namespace orvane::cli {

struct Context;

struct ProjectTeamListArgs {
  std::string short_name;
  bool all = false;
  bool json = false;
  bool operator==(const ProjectTeamListArgs&) const = default;
};
struct ProjectTeamMemberArgs {
  std::string short_name;
  std::optional<std::string> user;
  std::optional<std::string> group;
  bool json = false;
  bool operator==(const ProjectTeamMemberArgs&) const = default;
};
struct ProjectTeamRoleArgs {
  std::string short_name;
  std::optional<std::string> user;
  std::optional<std::string> group;
  std::string role;
  bool json = false;
  bool operator==(const ProjectTeamRoleArgs&) const = default;
};
// list, add, remove, grant, revoke: add/remove and grant/revoke share their
// records, so the alternative's position names the sub-command.
using ProjectTeamCommands = std::variant<ProjectTeamListArgs, ProjectTeamMemberArgs, ProjectTeamMemberArgs,
                                         ProjectTeamRoleArgs, ProjectTeamRoleArgs>;

}  // namespace orvane::cli

namespace orvane::commands::project::team {

grammar::Command command();

// Builds its client only when it will talk to YouTrack: dry runs of the
// writes make no request at all.
Status run(const cli::ProjectTeamCommands& command, const config::Config& config, cli::Context& ctx);
Status list(const cli::ProjectTeamListArgs& args, const config::Config& config, cli::Context& ctx);
Status add(const cli::ProjectTeamMemberArgs& args, const config::Config& config, cli::Context& ctx);
Status remove(const cli::ProjectTeamMemberArgs& args, const config::Config& config, cli::Context& ctx);
Status grant(const cli::ProjectTeamRoleArgs& args, const config::Config& config, cli::Context& ctx);
Status revoke(const cli::ProjectTeamRoleArgs& args, const config::Config& config, cli::Context& ctx);

// Exactly one of the two, else "pass exactly one of --user or --group".
Result<api::TeamMember> member(const std::optional<std::string>& user, const std::optional<std::string>& group);
// The TYPE/NAME/LOGIN/ROLES table.
void print_rows(const std::vector<project_access::AccessRow>& rows, cli::Context& ctx);
// Dry-run bodies, naming the member as typed: {"groups": [{"name"}]} or {"ownUsers": [{"login"}]}.
json::Json membership_payload(const api::TeamMember& member);
// {"role": {"name"}, "holder": {"login"|"name"}, "scope": {"$type": "ProjectScope", "project": {"shortName"}}}.
json::Json role_payload(const api::TeamMember& member, std::string_view role, std::string_view short_name);

}  // namespace orvane::commands::project::team
