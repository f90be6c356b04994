// `project vcs show`: every setting of one VCS processor.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectVcsShowArgs {
  std::string short_name;
  std::string id;
  bool json = false;
  bool operator==(const ProjectVcsShowArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::vcs::show {

struct Subcommand {
  using Args = cli::ProjectVcsShowArgs;
  static constexpr std::string_view name = "show";
  static grammar::Command command();
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::project::vcs::show
