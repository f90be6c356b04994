/*
 * Counts attempts per key in memory and refuses a key that has used up its window. Each open
 * window is stored twice, by key in windows_ and by start time in the by_attempts_ set for its
 * count, and the two must change together. try_attempt drops what has ended, makes room for a new
 * key, then files the key under its new count. Ended locks live on in past_locks_ and
 * past_by_time_, a second pair kept in step. The private helpers expect mutex_ to be held.
 */
#include "web/attempt_limit.h"

#include <algorithm>

namespace orvane::web {

// by_attempts_ is sized from max_attempts_, which must therefore be declared first. A limit of 5
// gives six sets; index 0 stays empty because a window is filed only after its count rises.
AttemptLimit::AttemptLimit(int max_attempts, std::int64_t window, std::size_t capacity)
    : max_attempts_(std::max(max_attempts, 1)),
      window_(window),
      capacity_(capacity),
      by_attempts_(static_cast<std::size_t>(max_attempts_) + 1) {}

// The set for this count must not be empty; both callers check. The lock is recorded before the
// window holding its time is erased.
void AttemptLimit::drop_first(int attempts) {
  ByTime& order = by_attempts_[attempts];
  auto window = windows_.find(order.begin()->second);
  if (attempts >= max_attempts_) remember_lock(window->first, window->second.last_attempt);
  windows_.erase(window);
  order.erase(order.begin());
}

void AttemptLimit::remember_lock(std::int64_t key, std::int64_t at) {
  auto [it, fresh] = past_locks_.try_emplace(key, at);
  if (!fresh) {
    // The old time is part of the set entry, so the entry is erased with it before it is
    // overwritten.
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
  for (int attempts = 1; attempts <= max_attempts_; ++attempts) {
    const ByTime& order = by_attempts_[attempts];
    while (!order.empty() && now >= order.begin()->first + window_) drop_first(attempts);
  }
  while (!past_by_time_.empty() && now >= past_by_time_.begin()->first + window_) {
    past_locks_.erase(past_by_time_.begin()->second);
    past_by_time_.erase(past_by_time_.begin());
  }
}

void AttemptLimit::make_room() {
  if (windows_.size() < capacity_) return;
  for (int attempts = 1; attempts <= max_attempts_; ++attempts) {
    if (by_attempts_[attempts].empty()) continue;
    drop_first(attempts);
    return;
  }
}

bool AttemptLimit::try_attempt(std::int64_t key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  forget_ended(now);
  auto it = windows_.find(key);
  if (it == windows_.end()) {
    make_room();
    it = windows_.emplace(key, Window{now, 0, now}).first;
  } else if (it->second.attempts >= max_attempts_) {
    return false;
  } else {
    // The start time stays the same when the key is filed again, so further attempts do not extend
    // the window.
    by_attempts_[it->second.attempts].erase({it->second.started, key});
  }
  Window& window = it->second;
  ++window.attempts;
  window.last_attempt = now;
  by_attempts_[window.attempts].insert({window.started, key});
  return true;
}

bool AttemptLimit::locked(std::int64_t key, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(key);
  // Nothing is purged in this const method, so the window's end is checked here.
  return it != windows_.end() && it->second.attempts >= max_attempts_ && now < it->second.started + window_;
}

std::optional<std::int64_t> AttemptLimit::last_locked_at(std::int64_t key, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  std::optional<std::int64_t> at;
  if (auto it = windows_.find(key); it != windows_.end() && it->second.attempts >= max_attempts_)
    at = it->second.last_attempt;
  else if (auto past = past_locks_.find(key); past != past_locks_.end())
    at = past->second;
  // With a window of 900 begun at 0 and the last allowed attempt at 600, the key is no longer
  // locked at 900, yet 600 is reported until 1500.
  if (at && now >= *at + window_) return std::nullopt;
  return at;
}

void AttemptLimit::reset(std::int64_t key) {
  std::lock_guard lock(mutex_);
  // A lock that ended earlier stays remembered: what it ended stays ended.
  auto it = windows_.find(key);
  if (it == windows_.end()) return;
  // Erased directly and not through drop_first, so resetting a full window leaves no remembered
  // lock.
  by_attempts_[it->second.attempts].erase({it->second.started, key});
  windows_.erase(it);
}

std::size_t AttemptLimit::remembered() const {
  std::lock_guard lock(mutex_);
  return windows_.size() + past_locks_.size();
}

}  // namespace orvane::web
