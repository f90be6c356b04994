// `work check`: the issues with no work logged on one day.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct WorkCheckArgs {
  std::optional<std::string> date;  // "YYYY-MM-DD", read when the command runs
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::work::check {

// One day as [start, end) in epoch milliseconds, and how the output names it.
struct DayWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string label;
  bool operator==(const DayWindow&) const = default;
};

// The UTC day of a "YYYY-MM-DD" text, or without one the local day at `now`.
Result<DayWindow> window_for_date_ms(const std::optional<std::string>& date, std::chrono::system_clock::time_point now);

// The local day holding `now_ms` under a UTC offset of `offset_seconds`, labelled "today".
DayWindow window_for_local_day(std::int64_t now_ms, std::int64_t offset_seconds);

struct Subcommand {
  using Args = cli::WorkCheckArgs;
  static constexpr std::string_view name = "check";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::work::check
