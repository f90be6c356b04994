// `project fields [SHORT_NAME]` and `project fields list|add|remove`: the
// custom fields attached to one project, one descriptor per sub-command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/commands/project/fields/add.h"
#include "cli/commands/project/fields/list.h"
#include "cli/commands/project/fields/remove.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::project::fields {

// In the order of the group's help and completion output.
using Subcommands = SubcommandList<list::Subcommand, add::Subcommand, remove::Subcommand>;

}  // namespace orvane::commands::project::fields

namespace orvane::cli {

using ProjectFieldsCommands = commands::Records<commands::project::fields::Subcommands>;

// The `fields` level: the bare listing's own arguments, or a sub-command.
struct ProjectFieldsArgs {
  std::optional<std::string> short_name;
  bool json = false;
  std::optional<ProjectFieldsCommands> command;
  bool operator==(const ProjectFieldsArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::fields {

struct Subcommand {
  using Args = cli::ProjectFieldsArgs;
  static constexpr std::string_view name = "fields";
  static grammar::Command command();
  // The bare form lists, like `list`.
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::fields
