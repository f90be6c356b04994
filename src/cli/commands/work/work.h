// `work add|check|list|delete`: time logged on issues.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct WorkAddArgs {
  std::string issue_id;
  std::uint32_t minutes = 0;
  std::vector<std::string> description;  // words, joined with one blank
  bool json = false;
};
struct WorkCheckArgs {
  std::optional<std::string> date;  // "YYYY-MM-DD", read when the command runs
  bool json = false;
};
struct WorkListArgs {
  std::string issue_id;
  bool json = false;
};
struct WorkDeleteArgs {
  std::string issue_id;
  std::string work_id;
  bool yes = false;
  bool json = false;
};
using WorkCommands = std::variant<WorkAddArgs, WorkCheckArgs, WorkListArgs, WorkDeleteArgs>;

}  // namespace orvane::cli

namespace orvane::commands::work {

namespace add {
Status run(const cli::WorkAddArgs& args, const config::Config& config, cli::Context& ctx);
}

namespace list {
Status run(const cli::WorkListArgs& args, const config::Config& config, cli::Context& ctx);
}

namespace delete_item {
Status run(const cli::WorkDeleteArgs& args, const config::Config& config, cli::Context& ctx);
// The outcome line, or the JSON object under --json.
Status emit_outcome(const cli::WorkDeleteArgs& args, bool dry_run, bool aborted, cli::Context& ctx);
}  // namespace delete_item

namespace check {

// One day as [start, end) in epoch milliseconds, and how the output names it.
struct DayWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string label;
  bool operator==(const DayWindow&) const = default;
};

Status run(const cli::WorkCheckArgs& args, const config::Config& config, cli::Context& ctx);

// The UTC day of a "YYYY-MM-DD" text, or without one the local day at `now`.
Result<DayWindow> window_for_date_ms(const std::optional<std::string>& date, std::chrono::system_clock::time_point now);

// The local day holding `now_ms` under a UTC offset of `offset_seconds`, labelled "today".
DayWindow window_for_local_day(std::int64_t now_ms, std::int64_t offset_seconds);

}  // namespace check

struct Family {
  using Args = cli::WorkCommands;
  static constexpr std::string_view name = "work";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::work
