// `project states`: the values a project's State field takes.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectStatesArgs {
  std::string short_name;
  bool json = false;
  bool operator==(const ProjectStatesArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::states {

struct Subcommand {
  using Args = cli::ProjectStatesArgs;
  static constexpr std::string_view name = "states";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::states
