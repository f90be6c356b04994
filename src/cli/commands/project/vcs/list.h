// `project vcs list`: the VCS processors of one project.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectVcsListArgs {
  std::string short_name;
  bool enabled_only = false;
  bool json = false;
  bool operator==(const ProjectVcsListArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::vcs::list {

struct Subcommand {
  using Args = cli::ProjectVcsListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::project::vcs::list
