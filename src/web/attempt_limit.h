// Attempts per key (an account, or the address a sign-in names) at something
// guessable (second-factor codes, passwords), kept in memory for this process:
// at most `max_attempts` are checked within `window` seconds of the first,
// unless one of them is right; past that every attempt of the key is refused
// until the window ends. An attempt is taken before it is checked, so
// concurrent requests cannot check more. Times are unix seconds passed in.
//
// A limit with a capacity holds at most that many windows and as many
// remembered locks. A new key past it pushes out the open window with the
// fewest attempts (the one that began first among equals), and a locked one
// only when every window is locked: fresh keys push out each other, so a
// flood frees a window with n attempts only once it has taken n attempts on
// as many keys itself, and a lock once it has locked as many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace orvane::web {

class AttemptLimit {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  // At least one attempt per window.
  AttemptLimit(int max_attempts, std::int64_t window, std::size_t capacity = kUnbounded);

  int max_attempts() const { return max_attempts_; }
  std::int64_t window() const { return window_; }

  // Takes one attempt; false (nothing taken) when the key is locked.
  bool try_attempt(std::int64_t key, std::int64_t now);
  // Whether attempts of the key are refused at `now`.
  bool locked(std::int64_t key, std::int64_t now) const;
  // When the key last ran out of attempts (its last attempt was taken and not
  // found right), remembered for one window after that moment.
  std::optional<std::int64_t> last_locked_at(std::int64_t key, std::int64_t now) const;
  // A right attempt: the count starts again.
  void reset(std::int64_t key);
  // Keys held in memory, with a window or a remembered lock (for tests and
  // diagnostics): what ended is dropped at the next attempt.
  std::size_t remembered() const;

 private:
  struct Window {
    std::int64_t started = 0;
    int attempts = 0;
    std::int64_t last_attempt = 0;
  };
  // (when, key), earliest first.
  using ByTime = std::set<std::pair<std::int64_t, std::int64_t>>;

  void forget_ended(std::int64_t now);
  void make_room();
  // Drops the first window of those with `attempts`; a full one's lock is remembered.
  void drop_first(int attempts);
  void remember_lock(std::int64_t key, std::int64_t at);

  const int max_attempts_;
  const std::int64_t window_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<std::int64_t, Window> windows_;
  // The windows by their count of attempts (1 to max_attempts_, the last
  // locked), each by its start: the next to end and the next to evict are
  // at the front of one of them.
  std::vector<ByTime> by_attempts_;
  // Locks of windows that have ended: when each began, and the same by time.
  std::map<std::int64_t, std::int64_t> past_locks_;
  ByTime past_by_time_;
};

// Second-factor codes: five within 15 minutes.
inline constexpr int kMaxCodeAttempts = 5;
// Passwords at sign-in: ten within 15 minutes.
inline constexpr int kMaxPasswordAttempts = 10;
inline constexpr std::int64_t kAttemptWindow = 15 * 60;
// Sign-in addresses held at once. A flood pushes out an address with n wrong
// passwords only once it has taken n on this many addresses itself (up to a
// million checked hashes within one window, far more than the hashing pool
// checks); at most about 30 MB.
inline constexpr std::size_t kPasswordAddressCapacity = 100'000;

}  // namespace orvane::web
