// `project fields list`: the custom fields attached to one project.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectFieldsListArgs {
  std::string short_name;
  bool json = false;
  bool operator==(const ProjectFieldsListArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::fields::list {

struct Subcommand {
  using Args = cli::ProjectFieldsListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::fields::list
