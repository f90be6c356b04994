// `project vcs add`: a processor for a repository on a configured VCS server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectVcsAddArgs {
  std::string short_name;
  std::string server;
  std::string path;
  std::optional<std::string> branch_spec;
  bool disabled = false;
  bool json = false;
  bool operator==(const ProjectVcsAddArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::vcs::add {

struct Subcommand {
  using Args = cli::ProjectVcsAddArgs;
  static constexpr std::string_view name = "add";
  static grammar::Command command();
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::project::vcs::add
