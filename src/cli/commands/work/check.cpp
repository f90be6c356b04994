/*
 * Lists the issues with no work logged in one 24-hour window. `run` turns the optional date into a
 * `DayWindow`, passes its bounds to the API and prints the rows as JSON or as a marker list. The
 * default window follows the local calendar day, while an explicit date is taken as a UTC day.
 */
#include "cli/commands/work/check.h"

#include <fmt/format.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/work_items.h"
#include "client/output.h"

namespace orvane::commands::work::check {

using grammar::Arg;
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// C++ division truncates toward zero, which would put times before 1970 in the wrong day. For
// -90,000,000 ms the plain quotient by a day is -1; the remainder is nonzero and the signs differ,
// so it drops to -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Why a text the date reader refused is not a day: its shape, or a day the month lacks.
std::string date_fault(std::string_view text) {
  // The length is tested first, so positions 4 and 7 exist when read. `2024-02-30` has the right
  // shape and is called a missing day; `2024-2-30` has nine characters and fails on shape.
  bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
  for (std::size_t i = 0; shaped && i < text.size(); ++i)
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) shaped = false;
  return shaped ? "no such day in the calendar" : "expected a four-digit year, a two-digit month and a two-digit day";
}

// The local zone's offset from UTC at `t` as the system reports it; UTC when it cannot.
std::int64_t local_offset_seconds(std::time_t t) {
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace

DayWindow window_for_local_day(std::int64_t now_ms, std::int64_t offset_seconds) {
  const std::int64_t offset_ms = offset_seconds * 1000;
  // Shifts to local time, rounds down to midnight, then shifts back. With an offset of 7,200 s and
  // `now_ms` at 82,800,000 (23:00 UTC), the shifted time is 90,000,000, which lies in day 1, so
  // the window starts at 86,400,000 - 7,200,000 = 79,200,000, or 22:00 UTC.
  const std::int64_t start = floor_div(now_ms + offset_ms, kDayMs) * kDayMs - offset_ms;
  return {start, start + kDayMs, "today"};
}

Result<DayWindow> window_for_date_ms(const std::optional<std::string>& date,
                                     std::chrono::system_clock::time_point now) {
  if (date) {
    auto start = output::parse_ymd_to_ms_utc(*date);
    if (!start) return fail(fmt::format("--date `{}` not YYYY-MM-DD: {}", *date, date_fault(*date)));
    return DayWindow{*start, *start + kDayMs, *date};
  }
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The offset is looked up for `now` itself, because a zone's offset can change over the year.
  return window_for_local_day(now_ms, local_offset_seconds(std::chrono::system_clock::to_time_t(now)));
}

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List issues with no work logged today (or `--date`)")
      .arg(Arg("date")
               .long_name("date")
               .value_name("DATE")
               .help("Date to check (YYYY-MM-DD, UTC). Defaults to today")
               .into(&Args::date))
      .arg(json_flag("Emit JSON instead of a marker-list").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(DayWindow window, window_for_date_ms(args.date, ctx.now()));
  ORVANE_TRY_ASSIGN(auto missing, in_context(api::check_work(client, window.start, window.end), "check work items"));
  // JSON is tested before emptiness, so an empty result is still printed as JSON and not as the
  // sentence below.
  if (args.json) {
    print_json(ctx, json::Json(missing));
  } else if (missing.empty()) {
    ctx.out << fmt::format("All issues have work logged for {}.\n", window.label);
  } else {
    for (const auto& row : missing) ctx.out << fmt::format("- {}\n", row);
  }
  return {};
}

}  // namespace orvane::commands::work::check
