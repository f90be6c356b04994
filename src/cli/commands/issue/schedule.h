// `issue schedule`: the start and due date fields of an issue.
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

struct IssueScheduleArgs {
  std::string issue_id;
  std::optional<std::string> start_date;  // "YYYY-MM-DD"
  std::optional<std::string> due_date;
  std::string start_field = "Start date";
  std::string due_field = "Due date";
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::schedule {

Status run(cli::IssueScheduleArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueScheduleArgs;
  static constexpr std::string_view name = "schedule";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return schedule::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::schedule
