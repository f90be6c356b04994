// `project delete`: a project and everything in it, after a confirmation.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectDeleteArgs {
  std::string short_name;
  bool yes = false;
  bool json = false;
  bool operator==(const ProjectDeleteArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::delete_ {

struct Subcommand {
  using Args = cli::ProjectDeleteArgs;
  static constexpr std::string_view name = "delete";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::delete_
