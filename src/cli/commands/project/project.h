// `project list|show|create|delete|states` and the `fields`, `vcs` and `team`
// groups: YouTrack projects and their settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/common.h"
#include "cli/commands/project/fields/fields.h"
#include "cli/commands/project/team/team.h"
#include "cli/commands/project/vcs/vcs.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/project.h"
#include "client/models/user.h"

namespace orvane::table {
class Table;
}

namespace orvane::cli {

enum class ProjectTemplate { Kanban, Scrum };

struct ProjectListArgs {
  bool json = false;
  bool operator==(const ProjectListArgs&) const = default;
};
struct ProjectShowArgs {
  std::string short_name;
  bool json = false;
  bool operator==(const ProjectShowArgs&) const = default;
};
struct ProjectCreateArgs {
  std::string key;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> leader;
  std::optional<ProjectTemplate> template_name;  // `--template`
  bool json = false;
  bool operator==(const ProjectCreateArgs&) const = default;
};
struct ProjectDeleteArgs {
  std::string short_name;
  bool yes = false;
  bool json = false;
  bool operator==(const ProjectDeleteArgs&) const = default;
};
struct ProjectStatesArgs {
  std::string short_name;
  bool json = false;
  bool operator==(const ProjectStatesArgs&) const = default;
};
using ProjectCommands = std::variant<ProjectListArgs, ProjectShowArgs, ProjectCreateArgs, ProjectDeleteArgs,
                                     ProjectStatesArgs, ProjectFieldsArgs, ProjectVcsCommands, ProjectTeamCommands>;

}  // namespace orvane::cli

namespace orvane::commands::project {

Status list(const cli::ProjectListArgs& args, const client::Client& client, cli::Context& ctx);
Status show(const cli::ProjectShowArgs& args, const client::Client& client, cli::Context& ctx);
Status create(const cli::ProjectCreateArgs& args, const client::Client& client, cli::Context& ctx);
Status remove(const cli::ProjectDeleteArgs& args, const client::Client& client, cli::Context& ctx);
Status states(const cli::ProjectStatesArgs& args, const client::Client& client, cli::Context& ctx);

// True to go on: --yes, or a "y"/"yes" answer. A refusal is false after "Aborted.".
Result<bool> delete_confirmed(const cli::ProjectDeleteArgs& args, cli::Context& ctx);

// SHORT NAME, NAME, LEAD, ARCHIVED, DESCRIPTION, ID; rows in the given order.
table::Table projects_table(const std::vector<models::Project>& projects);
// "Full Name (login)", the full name or the login alone, or "" without a leader.
std::string leader_display(const std::optional<models::User>& leader);

// The preview of every write of the family: JSON under `json` (also when
// quiet), else the "DRY-RUN: would send", "payload:" and "resolved:" lines
// unless quiet. A null payload prints no payload line; a resolved value is
// printed whenever it is given, even when it is null.
Status emit_dry_run_mutation_with(bool json, std::string_view action, std::string_view project,
                                  std::string_view endpoint, const json::Json& payload,
                                  const std::optional<json::Json>& resolved, cli::Context& ctx);

struct Family {
  using Args = cli::ProjectCommands;
  static constexpr std::string_view name = "project";
  static grammar::Command command();
  // Loads the configuration once, then runs the one sub-command.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::project
