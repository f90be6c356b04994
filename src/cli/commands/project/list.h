// `project list`: every project of the instance.
#pragma once

#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectListArgs {
  bool json = false;
  bool operator==(const ProjectListArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::list {

struct Subcommand {
  using Args = cli::ProjectListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::list
