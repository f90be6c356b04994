// Second-factor code attempts per account, kept in memory for this process:
// at most kMaxAttempts codes are checked within kWindow seconds of the first,
// unless one of them is right; past that every code of the account is refused
// until the window ends. An attempt is taken before its code is checked, so
// concurrent requests cannot check more. Times are unix seconds passed in.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace orvane::web {

class CodeAttempts {
 public:
  static constexpr int kMaxAttempts = 5;
  static constexpr std::int64_t kWindow = 15 * 60;

  // Takes one attempt; false (nothing taken) when the account is locked.
  bool try_attempt(std::int64_t account_id, std::int64_t now);
  // Whether codes of the account are refused at `now`.
  bool locked(std::int64_t account_id, std::int64_t now) const;
  // A right code: the count starts again.
  void reset(std::int64_t account_id);

 private:
  struct Window {
    std::int64_t started = 0;
    int attempts = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::int64_t, Window> windows_;
};

}  // namespace orvane::web
