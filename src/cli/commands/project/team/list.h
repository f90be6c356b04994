// `project team list`: who has access to a project, and through what.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectTeamListArgs {
  std::string short_name;
  bool all = false;
  bool json = false;
  bool operator==(const ProjectTeamListArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::team::list {

struct Subcommand {
  using Args = cli::ProjectTeamListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::team::list
