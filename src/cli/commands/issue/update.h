// `issue update`: summary and description by one write, state, priority,
// type and assignee by one YouTrack command.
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

struct IssueUpdateArgs {
  std::string issue_id;
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::optional<std::string> description_file;  // a path, or "-" for standard input
  std::optional<std::string> state;
  std::optional<std::string> priority;
  std::optional<std::string> issue_type;
  std::optional<std::string> assignee;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::update {

// The command text for --state, --priority, --type and --assignee: "state {}",
// "priority {}", "type {}", "for {}" for each non-empty value, in that
// order, joined by blanks; values as typed (not quoted).
std::string build_field_command(const cli::IssueUpdateArgs& args);

Status run(cli::IssueUpdateArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueUpdateArgs;
  static constexpr std::string_view name = "update";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return update::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::update
