// Attempts per account at something guessable (second-factor codes,
// passwords), kept in memory for this process: at most `max_attempts` are
// checked within `window` seconds of the first, unless one of them is right;
// past that every attempt of the account is refused until the window ends.
// An attempt is taken before it is checked, so concurrent requests cannot
// check more. Times are unix seconds passed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace orvane::web {

class AttemptLimit {
 public:
  AttemptLimit(int max_attempts, std::int64_t window) : max_attempts_(max_attempts), window_(window) {}

  int max_attempts() const { return max_attempts_; }
  std::int64_t window() const { return window_; }

  // Takes one attempt; false (nothing taken) when the account is locked.
  bool try_attempt(std::int64_t account_id, std::int64_t now);
  // Whether attempts of the account are refused at `now`.
  bool locked(std::int64_t account_id, std::int64_t now) const;
  // When the account last ran out of attempts (its last attempt was taken
  // and not found right), remembered for one window after that moment.
  std::optional<std::int64_t> last_locked_at(std::int64_t account_id, std::int64_t now) const;
  // A right attempt: the count starts again.
  void reset(std::int64_t account_id);
  // Accounts held in memory, with a window or a remembered lock (for tests
  // and diagnostics): what ended is dropped at the next attempt.
  std::size_t remembered() const;

 private:
  struct Window {
    std::int64_t started = 0;
    int attempts = 0;
    std::int64_t last_attempt = 0;
  };
  const int max_attempts_;
  const std::int64_t window_;
  mutable std::mutex mutex_;
  std::map<std::int64_t, Window> windows_;
  // Locks of windows that have ended: when each began.
  std::map<std::int64_t, std::int64_t> past_locks_;
};

// Second-factor codes: five within 15 minutes.
inline constexpr int kMaxCodeAttempts = 5;
// Passwords at sign-in: ten within 15 minutes.
inline constexpr int kMaxPasswordAttempts = 10;
inline constexpr std::int64_t kAttemptWindow = 15 * 60;

}  // namespace orvane::web
