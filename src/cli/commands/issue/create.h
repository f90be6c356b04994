// `issue create`: a new issue in a project, with an optional type and assignee.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct IssueCreateArgs {
  std::string project;
  std::string summary;
  std::optional<std::string> description;
  std::optional<std::string> description_file;  // a path, or "-" for standard input
  std::optional<std::string> issue_type;
  std::optional<std::string> assignee;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::create {

struct Subcommand {
  using Args = cli::IssueCreateArgs;
  static constexpr std::string_view name = "create";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::create
