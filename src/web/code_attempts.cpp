/*
 * Counts tries per account in fixed windows: try_attempt opens or charges a window, locked reads
 * it without changing the map, and reset drops it. One mutex guards each call from start to end.
 */
#include "web/code_attempts.h"

namespace orvane::web {

bool CodeAttempts::try_attempt(std::int64_t account_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // Ended windows go here, so the map holds only accounts trying lately.
  std::erase_if(windows_, [&](const auto& entry) { return now >= entry.second.started + kWindow; });
  auto& window = windows_.try_emplace(account_id, Window{now, 0}).first->second;
  // A refused try is not counted and does not prolong the window.
  if (window.attempts >= kMaxAttempts) return false;
  ++window.attempts;
  return true;
}

bool CodeAttempts::locked(std::int64_t account_id, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(account_id);
  return it != windows_.end() && it->second.attempts >= kMaxAttempts && now < it->second.started + kWindow;
}

void CodeAttempts::reset(std::int64_t account_id) {
  std::lock_guard lock(mutex_);
  windows_.erase(account_id);
}

}  // namespace orvane::web
