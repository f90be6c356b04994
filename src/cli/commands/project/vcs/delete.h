// `project vcs delete`: one processor removed.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

// The project and the processor id are both positional, so the order in which command() adds them
// decides what the user types.
struct ProjectVcsDeleteArgs {
  std::string short_name;
  std::string id;
  bool json = false;
  bool operator==(const ProjectVcsDeleteArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::vcs::delete_ {

struct Subcommand {
  using Args = cli::ProjectVcsDeleteArgs;
  static constexpr std::string_view name = "delete";
  static grammar::Command command();
  // Takes a ready client, unlike the `project team` writes, which obtain theirs after the dry-run
  // check.
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::project::vcs::delete_
