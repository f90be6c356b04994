// The MCP sessions an account holds open, as the pages reach them: a ban, a
// forced sign-out or a deletion ends them, their event streams and their
// calls in progress with them, so that nothing the service admitted before
// the change goes on after it. The transport is built after the state the
// pages share, and attaches itself then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orvane::web::http {

class AccountSessions {
 public:
  // Ends every session of an account; how many there were.
  using End = std::function<std::size_t(std::int64_t account_id)>;

  // The one way to end them from now on.
  void attach(End end);
  // Ends every MCP session of `account_id`; none before anything is attached.
  std::size_t end(std::int64_t account_id) const;

 private:
  mutable std::mutex mutex_;
  End end_;
};

}  // namespace orvane::web::http
