// What the `project team` sub-commands share: the records of the member and
// role writes, their grammar and what they send.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/subcommand_list.h"
#include "client/api/teams.h"

namespace orvane::cli {

// add and remove.
struct ProjectTeamMemberArgs {
  std::string short_name;
  std::optional<std::string> user;
  std::optional<std::string> group;
  bool json = false;
  bool operator==(const ProjectTeamMemberArgs&) const = default;
};
// grant and revoke.
struct ProjectTeamRoleArgs {
  std::string short_name;
  std::optional<std::string> user;
  std::optional<std::string> group;
  std::string role;
  bool json = false;
  bool operator==(const ProjectTeamRoleArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::team {

// The grammar of add and remove: the project, --user or --group, --json.
grammar::Command member_command(std::string name, std::string about);
// The grammar of grant and revoke: that of a member write and --role.
grammar::Command role_command(std::string name, std::string about);

// Exactly one of the two, else "pass exactly one of --user or --group".
Result<api::TeamMember> member(const std::optional<std::string>& user, const std::optional<std::string>& group);
// Dry-run bodies, naming the member as typed: {"groups": [{"name"}]} or {"ownUsers": [{"login"}]}.
json::Json membership_payload(const api::TeamMember& member);
// {"role": {"name"}, "holder": {"login"|"name"}, "scope": {"$type": "ProjectScope", "project": {"shortName"}}}.
json::Json role_payload(const api::TeamMember& member, std::string_view role, std::string_view short_name);

}  // namespace orvane::commands::project::team
