// The sessions of /mcp: the store that names them by their Mcp-Session-Id
// (each with its server value, its account, its calls in progress and its
// event stream), dropping the idle ones and capping each account's, and the
// body of a session's event stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/clock.h"
#include "web/http/admission.h"
#include "web/http/message.h"

namespace orvane::mcp {
class CallsInProgress;
class ServerHandler;
}  // namespace orvane::mcp

namespace orvane::web::http {

// The event stream of one session. This server sends no messages of its own
// accord yet, so the stream carries keep-alive comments until it ends. It
// opens with a comment: a proxy that passes a head on only with body data
// (nginx over HTTP/2) would otherwise open it only at its first keep-alive.
// Its place among the streams is given back as it ends, for whatever reason.
class SessionStream final : public BodyStream {
 public:
  // `alive` says whether the session still exists (and drops it once idle).
  SessionStream(std::chrono::milliseconds keep_alive, std::function<bool()> alive,
                std::shared_ptr<admission::FairShare> share, admission::FairShare::Ticket place);

  void next(std::function<void(std::optional<std::string>)> deliver) override;
  std::optional<std::string> on_idle() override;
  std::chrono::milliseconds idle_interval() const override { return keep_alive_; }
  void close() override { end(); }

  void end();
  bool ended() const;

 private:
  const std::chrono::milliseconds keep_alive_;
  const std::function<bool()> alive_;
  // Kept for the place, which must not outlive its share.
  const std::shared_ptr<admission::FairShare> share_;
  mutable std::mutex mutex_;
  bool ended_ = false;
  // Its opening comment was handed out.
  bool opened_ = false;
  std::function<void(std::optional<std::string>)> deliver_;
  std::optional<admission::FairShare::Ticket> place_;
};

// Every request of /mcp takes the store's one lock, so nothing done under it
// walks the store: sessions are kept in the order of their last use, all
// together and per account, and each step takes its oldest from the front.
struct McpSessions {
  using Clock = std::chrono::steady_clock;
  using Account = std::optional<std::int64_t>;
  // Session ids (the keys of `entries`, which stay in place), least recently used first.
  using Order = std::list<const std::string*>;
  struct Entry {
    std::shared_ptr<const mcp::ServerHandler> server;
    // The account that opened the session; no other may use or end it.
    Account account;
    Clock::time_point last_used;
    std::weak_ptr<SessionStream> stream;
    // Its requests being answered, for the client to cancel.
    std::shared_ptr<mcp::CallsInProgress> calls;
    // Its places in `used` and in its account's order.
    Order::iterator by_use{};
    Order::iterator by_account_use{};
  };
  using Iterator = std::unordered_map<std::string, Entry>::iterator;

  McpSessions(std::chrono::milliseconds idle, clock::SteadyClock read_now)
      : idle(idle), read_now(std::move(read_now)) {}

  // A session unused for this long is dropped; `read_now` says when "now" is.
  const std::chrono::milliseconds idle;
  const clock::SteadyClock read_now;
  mutable std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
  Order used;
  std::unordered_map<Account, Order> by_account;

  // Under the lock: ends the session's stream and cuts its calls with it,
  // as ended by its client or, `by_server`, by the service.
  Iterator erase(Iterator it, bool by_server = false);

  Iterator find(const std::string* id) { return entries.find(*id); }

  // Under the lock: the entry of `id` if it exists, is live and belongs to
  // `account`; marked as used. An idle one is dropped.
  std::optional<Iterator> find_live(std::string_view id, const Account& account);

  // Takes the lock: whether the session `id` still exists; drops it once idle.
  bool still_live(const std::string& id);

  // Takes the lock: a new session `id` of `account`, after making room for
  // it (the idle sessions dropped, and the account's least recently used
  // one at its `limit`).
  void add(std::string id, std::shared_ptr<const mcp::ServerHandler> server, const Account& account,
           std::size_t limit);

  // Under the lock: the least recently used first, up to the first in use.
  void drop_idle(Clock::time_point now);

  // Under the lock: makes room for one more session of `account`.
  void cap_account(const Account& account, std::size_t limit);

  // Takes the lock: ends every session of `account`, as the service ends
  // them; how many there were.
  std::size_t end_account(std::int64_t account);
};

}  // namespace orvane::web::http
