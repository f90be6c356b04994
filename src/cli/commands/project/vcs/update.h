// `project vcs update`: a processor's enabled state, path or branch spec.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectVcsUpdateArgs {
  std::string short_name;
  std::string id;
  // Three states: unset when the option is absent, else true or false. A plain bool could not tell
  // "leave it" from "disable it".
  std::optional<bool> enabled;
  std::optional<std::string> path;
  // Given as --branch-spec; the dry-run payload names it branchSpecification.
  std::optional<std::string> branch_spec;
  bool json = false;
  bool operator==(const ProjectVcsUpdateArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::vcs::update {

struct Subcommand {
  using Args = cli::ProjectVcsUpdateArgs;
  static constexpr std::string_view name = "update";
  static grammar::Command command();
  // Takes args by value, so the strings it lends to the API call live as long as the run.
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::project::vcs::update
