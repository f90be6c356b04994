// `project create`: a new project, optionally from a template.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

// The words `kanban` and `scrum` are mapped to these values in the option's definition and mapped
// back in run(), so a new template needs both places changed.
enum class ProjectTemplate { Kanban, Scrum };

struct ProjectCreateArgs {
  std::string key;
  std::string name;
  // Unset means the option was not given, which stays distinct from an empty text.
  std::optional<std::string> description;
  // When unset, the leader is the account the token belongs to.
  std::optional<std::string> leader;
  std::optional<ProjectTemplate> template_name;  // `--template`
  bool json = false;
  bool operator==(const ProjectCreateArgs&) const = default;
};

}  // namespace orvane::cli

namespace orvane::commands::project::create {

struct Subcommand {
  using Args = cli::ProjectCreateArgs;
  static constexpr std::string_view name = "create";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::create
