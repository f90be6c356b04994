/*
 * Guards one replaceable callback with a mutex.
 */
#include "web/http/account_sessions.h"

#include <utility>

namespace orvane::web::http {

void AccountSessions::attach(End end) {
  std::lock_guard lock(mutex_);
  end_ = std::move(end);
}

std::size_t AccountSessions::end(std::int64_t account_id) const {
  End end;
  {
    // Only the copy is locked, so the callback may itself call attach without deadlock.
    std::lock_guard lock(mutex_);
    end = end_;
  }
  return end ? end(account_id) : 0;
}

}  // namespace orvane::web::http
