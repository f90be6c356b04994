// `project fields add`: an instance-level custom field attached to a project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct ProjectFieldsAddArgs {
  std::string short_name;
  std::string field;
  // Name or id. Unset asks for the bundle the other projects already use with this field, which
  // fails when they differ.
  std::optional<std::string> bundle;
  // False makes the field required on issues.
  bool empty_allowed = false;
  // Used only when no field of that name exists yet.
  std::optional<std::string> create_type;
  bool json = false;
  bool operator==(const ProjectFieldsAddArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::fields::add {

struct Subcommand {
  using Args = cli::ProjectFieldsAddArgs;
  static constexpr std::string_view name = "add";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::fields::add
