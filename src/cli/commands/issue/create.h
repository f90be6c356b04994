// `issue create`: a new issue in a project, with an optional type and assignee.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {
struct Context;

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

Status run(cli::IssueCreateArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueCreateArgs;
  static constexpr std::string_view name = "create";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return create::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::create
