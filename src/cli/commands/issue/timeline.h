// `issue timeline` (alias `gantt`): start, end, estimation, assignees and
// dependencies of a set of issues, named or found by a query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"
#include "client/models/inspect.h"

namespace orvane::cli {

struct IssueTimelineArgs {
  std::vector<std::string> issue_ids;
  std::optional<std::string> query;  // excludes issue_ids
  std::string start_field = "Start date";
  std::string estimation_field = "Estimation";
  std::string due_field = "Due date";
  std::string assignee_field = "Assignee";
  std::string dependency_link = "depends on";
  std::string aggregation_link = "parent for";
  std::int64_t minutes_per_day = 480;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::timeline {

struct Subcommand {
  using Args = cli::IssueTimelineArgs;
  static constexpr std::string_view name = "timeline";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::timeline
