// `issue schedule`: the start and due date fields of an issue.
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

// At least one of the two dates must be set, or run refuses the record.
struct IssueScheduleArgs {
  std::string issue_id;
  // Taken as a UTC day, and handed on as typed.
  std::optional<std::string> start_date;  // "YYYY-MM-DD"
  std::optional<std::string> due_date;
  // These two defaults are repeated in the argument definitions of the command, so change both
  // places together.
  std::string start_field = "Start date";
  std::string due_field = "Due date";
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::schedule {

struct Subcommand {
  using Args = cli::IssueScheduleArgs;
  static constexpr std::string_view name = "schedule";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::schedule
