// Choosing a board's current sprint from its list of sprints.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "client/models/sprint.h"

namespace orvane::sprint_resolution {

// The number formed by the ASCII digits at the very end of the name; -1 when
// there are none or they do not fit a signed 64-bit number.
std::int64_t trailing_number(std::string_view name);

// The sprint flagged current; else the first whose start and finish (both
// positive) hold `now_ms`; else the highest trailing number, then the later
// finish (a finish before none), then list order. None only for an empty list.
std::optional<models::Sprint> determine_current_sprint(const std::vector<models::Sprint>& sprints,
                                                       std::int64_t now_ms);

// The same at the moment `now` (a moment before 1970 counts as 0). The caller
// passes its clock's reading; nothing here reads a clock.
std::optional<models::Sprint> determine_current_sprint_now(
    const std::vector<models::Sprint>& sprints, std::chrono::system_clock::time_point now);

}  // namespace orvane::sprint_resolution
