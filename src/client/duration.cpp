/*
 * Splits a span into 6-hour days, hours and minutes, leaving out zero hours and minutes.
 */
#include "client/duration.h"

#include <fmt/format.h>

#include <cstdint>

namespace orvane::duration {

std::string humanize_duration(std::chrono::milliseconds span) {
  const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(span).count();
  if (s <= 0) return "0m";
  constexpr std::int64_t kDay = 6 * 3600;  // this view's working day, not 24 or 8 hours
  const std::int64_t days = s / kDay;
  // The 6 must match kDay: 30600 s gives 1 day, 8 % 6 = 2 hours and 510 % 60 = 30 minutes.
  const std::int64_t hours = (s / 3600) % 6;
  const std::int64_t minutes = (s / 60) % 60;
  std::string out;
  auto add = [&](std::int64_t n, char unit) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}{}", n, unit);
  };
  if (s >= kDay) add(days, 'd');
  if (hours != 0) add(hours, 'h');
  // For 1 to 59 seconds out is still empty, giving "0m".
  if (minutes != 0 || out.empty()) add(minutes, 'm');
  return out;
}

}  // namespace orvane::duration
