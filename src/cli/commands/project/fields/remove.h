// `project fields remove`: a custom field detached from a project, after a confirmation.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectFieldsRemoveArgs {
  std::string short_name;
  std::string field;
  bool yes = false;
  bool json = false;
  bool operator==(const ProjectFieldsRemoveArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::fields::remove {

struct Subcommand {
  using Args = cli::ProjectFieldsRemoveArgs;
  static constexpr std::string_view name = "remove";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::fields::remove
