#include "web/attempt_limit.h"

namespace orvane::web {

void AttemptLimit::drop_window(ByTime& order, ByTime::iterator at, bool remember) {
  auto window = windows_.find(at->second);
  if (remember) remember_lock(window->first, window->second.last_attempt);
  windows_.erase(window);
  order.erase(at);
}

void AttemptLimit::remember_lock(std::int64_t key, std::int64_t at) {
  auto [it, fresh] = past_locks_.try_emplace(key, at);
  if (!fresh) {
    past_by_time_.erase({it->second, key});
    it->second = at;
  }
  past_by_time_.insert({at, key});
  if (past_locks_.size() > capacity_) {
    past_locks_.erase(past_by_time_.begin()->second);
    past_by_time_.erase(past_by_time_.begin());
  }
}

// Ended windows and locks go here, so the maps hold only keys trying lately.
void AttemptLimit::forget_ended(std::int64_t now) {
  while (!open_.empty() && now >= open_.begin()->first + window_) drop_window(open_, open_.begin(), false);
  while (!locked_.empty() && now >= locked_.begin()->first + window_) drop_window(locked_, locked_.begin(), true);
  while (!past_by_time_.empty() && now >= past_by_time_.begin()->first + window_) {
    past_locks_.erase(past_by_time_.begin()->second);
    past_by_time_.erase(past_by_time_.begin());
  }
}

void AttemptLimit::make_room() {
  if (windows_.size() < capacity_) return;
  if (!open_.empty())
    drop_window(open_, open_.begin(), false);
  else if (!locked_.empty())
    drop_window(locked_, locked_.begin(), true);
}

bool AttemptLimit::try_attempt(std::int64_t key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  forget_ended(now);
  auto it = windows_.find(key);
  if (it == windows_.end()) {
    make_room();
    it = windows_.emplace(key, Window{now, 0, now}).first;
    open_.insert({now, key});
  }
  Window& window = it->second;
  if (window.attempts >= max_attempts_) return false;
  ++window.attempts;
  window.last_attempt = now;
  if (window.attempts >= max_attempts_) {
    open_.erase({window.started, key});
    locked_.insert({window.started, key});
  }
  return true;
}

bool AttemptLimit::locked(std::int64_t key, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(key);
  return it != windows_.end() && it->second.attempts >= max_attempts_ && now < it->second.started + window_;
}

std::optional<std::int64_t> AttemptLimit::last_locked_at(std::int64_t key, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  std::optional<std::int64_t> at;
  if (auto it = windows_.find(key); it != windows_.end() && it->second.attempts >= max_attempts_)
    at = it->second.last_attempt;
  else if (auto past = past_locks_.find(key); past != past_locks_.end())
    at = past->second;
  if (at && now >= *at + window_) return std::nullopt;
  return at;
}

void AttemptLimit::reset(std::int64_t key) {
  std::lock_guard lock(mutex_);
  // A lock that ended earlier stays remembered: what it ended stays ended.
  auto it = windows_.find(key);
  if (it == windows_.end()) return;
  open_.erase({it->second.started, key});
  locked_.erase({it->second.started, key});
  windows_.erase(it);
}

std::size_t AttemptLimit::remembered() const {
  std::lock_guard lock(mutex_);
  return windows_.size() + past_locks_.size();
}

}  // namespace orvane::web
