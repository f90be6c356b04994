// Work durations shown in days, hours and minutes, with a day of 6 hours.
#pragma once

#include <chrono>
#include <string>

namespace orvane::duration {

// "1d 2h 30m" style text; "0m" when under a minute. Leftover seconds and the
// sub-second part are dropped; a negative span counts as zero. Whole minutes
// and seconds convert implicitly.
std::string humanize_duration(std::chrono::milliseconds span);

}  // namespace orvane::duration
