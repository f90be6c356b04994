#include "web/attempt_limit.h"

namespace orvane::web {

bool AttemptLimit::try_attempt(std::int64_t account_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // Ended windows and locks go here, so the maps hold only accounts trying lately.
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (now < it->second.started + window_) {
      ++it;
      continue;
    }
    if (it->second.attempts >= max_attempts_) past_locks_[it->first] = it->second.last_attempt;
    it = windows_.erase(it);
  }
  std::erase_if(past_locks_, [&](const auto& entry) { return now >= entry.second + window_; });
  auto& window = windows_.try_emplace(account_id, Window{now, 0, now}).first->second;
  if (window.attempts >= max_attempts_) return false;
  ++window.attempts;
  window.last_attempt = now;
  return true;
}

bool AttemptLimit::locked(std::int64_t account_id, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(account_id);
  return it != windows_.end() && it->second.attempts >= max_attempts_ && now < it->second.started + window_;
}

std::optional<std::int64_t> AttemptLimit::last_locked_at(std::int64_t account_id, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  std::optional<std::int64_t> at;
  if (auto it = windows_.find(account_id); it != windows_.end() && it->second.attempts >= max_attempts_)
    at = it->second.last_attempt;
  else if (auto past = past_locks_.find(account_id); past != past_locks_.end())
    at = past->second;
  if (at && now >= *at + window_) return std::nullopt;
  return at;
}

void AttemptLimit::reset(std::int64_t account_id) {
  std::lock_guard lock(mutex_);
  // A lock that ended earlier stays remembered: what it ended stays ended.
  windows_.erase(account_id);
}

std::size_t AttemptLimit::remembered() const {
  std::lock_guard lock(mutex_);
  return windows_.size() + past_locks_.size();
}

}  // namespace orvane::web
