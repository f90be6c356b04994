// `project show`: one project's metadata by short name.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectShowArgs {
  std::string short_name;
  bool json = false;
  bool operator==(const ProjectShowArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::show {

struct Subcommand {
  using Args = cli::ProjectShowArgs;
  static constexpr std::string_view name = "show";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::show
