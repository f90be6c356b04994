// `project fields [SHORT_NAME]` and `project fields list|add|remove`: the
// custom fields attached to one project.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "config_store/config.h"

namespace orvane::cli {

struct Context;

struct ProjectFieldsListArgs {
  std::string short_name;
  bool json = false;
  bool operator==(const ProjectFieldsListArgs&) const = default;
};
struct ProjectFieldsAddArgs {
  std::string short_name;
  std::string field;
  std::optional<std::string> bundle;
  bool empty_allowed = false;
  std::optional<std::string> create_type;
  bool json = false;
  bool operator==(const ProjectFieldsAddArgs&) const = default;
};
struct ProjectFieldsRemoveArgs {
  std::string short_name;
  std::string field;
  bool yes = false;
  bool json = false;
  bool operator==(const ProjectFieldsRemoveArgs&) const = default;
};
using ProjectFieldsCommands = std::variant<ProjectFieldsListArgs, ProjectFieldsAddArgs, ProjectFieldsRemoveArgs>;

// The `fields` level: the bare listing's own arguments, or a sub-command.
struct ProjectFieldsArgs {
  std::optional<std::string> short_name;
  bool json = false;
  std::optional<ProjectFieldsCommands> command;
  bool operator==(const ProjectFieldsArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::fields {

grammar::Command command();

// The bare form lists, like `list`.
Status run(const cli::ProjectFieldsArgs& args, const config::Config& config, cli::Context& ctx);
Status list(const cli::ProjectFieldsListArgs& args, const config::Config& config, cli::Context& ctx);
Status add(const cli::ProjectFieldsAddArgs& args, const config::Config& config, cli::Context& ctx);
Status remove(const cli::ProjectFieldsRemoveArgs& args, const config::Config& config, cli::Context& ctx);
// True to go on: --yes, or a "y"/"yes" answer. A refusal is false after "Aborted.".
Result<bool> confirmed(const cli::ProjectFieldsRemoveArgs& args, cli::Context& ctx);

}  // namespace orvane::commands::project::fields
