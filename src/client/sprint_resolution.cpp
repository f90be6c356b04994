/*
 * Picks one sprint in passes, from the explicit flag through the dates to a ranking by name and
 * finish, each pass run only when the one before found nothing. Times are compared as milliseconds
 * since 1970.
 */
#include "client/sprint_resolution.h"

#include <algorithm>
#include <limits>

namespace orvane::sprint_resolution {

std::int64_t trailing_number(std::string_view name) {
  std::size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  if (start == name.size()) return -1;
  std::int64_t n = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = start; i < name.size(); ++i) {
    const int digit = name[i] - '0';
    // Tested before multiplying, as signed overflow is undefined: after 922337203685477580 a digit
    // 7 still fits, giving the maximum, while 8 returns -1.
    if (n > (kMax - digit) / 10) return -1;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<models::Sprint> determine_current_sprint(const std::vector<models::Sprint>& sprints,
                                                       std::int64_t now_ms) {
  if (sprints.empty()) return std::nullopt;
  for (const auto& s : sprints) {
    if (s.isCurrent) return s;
  }
  for (const auto& s : sprints) {
    // Both ends count as inside, so of two sprints that meet at now_ms the earlier in the list
    // wins.
    if (s.start && s.finish && *s.start > 0 && *s.finish > 0 && *s.start <= now_ms &&
        now_ms <= *s.finish) {
      return s;
    }
  }
  // Keys: higher trailing number, then a later finish (any finish beats none);
  // min_element keeps the first of equals, which is list order.
  auto before = [](const models::Sprint& a, const models::Sprint& b) {
    const std::int64_t na = trailing_number(a.name);
    const std::int64_t nb = trailing_number(b.name);
    // A name without a usable number has -1 and so ranks below even "Sprint 0".
    if (na != nb) return na > nb;
    if (a.finish.has_value() != b.finish.has_value()) return a.finish.has_value();
    if (a.finish && b.finish) return *a.finish > *b.finish;
    return false;
  };
  // The empty list has already returned, so there is an element to dereference.
  return *std::min_element(sprints.begin(), sprints.end(), before);
}

std::optional<models::Sprint> determine_current_sprint_now(
    const std::vector<models::Sprint>& sprints, std::chrono::system_clock::time_point now) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return determine_current_sprint(sprints, ms < 0 ? 0 : ms);
}

}  // namespace orvane::sprint_resolution
