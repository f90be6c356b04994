/*
 * Keeps each session in three places that must change together: `entries`, the overall order
 * `used` and its account's order in `by_account`. `add` fills them, `erase` empties them, and a
 * use moves the session to the back of both orders. The store holds its streams weakly, and a
 * stream asks the store through `alive_` whether its session still exists. Locks are taken in one
 * direction, the store's and then the stream's, so a stream must not call `alive_` while holding
 * its own.
 */
#include "web/http/mcp_sessions.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "mcp/session.h"
#include "web/http/transport_log.h"

namespace orvane::web::http {

SessionStream::SessionStream(std::chrono::milliseconds keep_alive, std::function<bool()> alive,
                             std::shared_ptr<admission::FairShare> share, admission::FairShare::Ticket place)
    : keep_alive_(keep_alive), alive_(std::move(alive)), share_(std::move(share)), place_(std::move(place)) {}

void SessionStream::next(std::function<void(std::optional<std::string>)> deliver) {
  std::unique_lock lock(mutex_);
  if (ended_) {
    // Callbacks run unlocked: one that called back into the stream would otherwise lock `mutex_`
    // twice.
    lock.unlock();
    deliver(std::nullopt);
    return;
  }
  if (!opened_) {
    opened_ = true;
    lock.unlock();
    deliver(": stream open\n\n");
    return;
  }
  // Parked until `end` answers it with nullopt.
  deliver_ = std::move(deliver);
}

std::optional<std::string> SessionStream::on_idle() {
  // `alive_` may drop the idle session, which comes back into `end` on this stream; the second
  // `end` then finds nothing left to do.
  if (ended() || !alive_()) {
    end();
    return std::nullopt;
  }
  return ": keep-alive\n\n";
}

void SessionStream::end() {
  std::function<void(std::optional<std::string>)> deliver;
  std::optional<admission::FairShare::Ticket> place;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    deliver = std::move(deliver_);
    // A moved-from function has an unspecified value, so it is cleared to keep a second `end` from
    // delivering again.
    deliver_ = nullptr;
    place.swap(place_);
  }
  // Given back before the reader hears of the end.
  place.reset();
  if (deliver) deliver(std::nullopt);
}

bool SessionStream::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

McpSessions::Iterator McpSessions::erase(Iterator it, bool by_server) {
  Entry& entry = it->second;
  if (auto stream = entry.stream.lock()) stream->end();
  if (by_server)
    entry.calls->cut_session();
  else
    entry.calls->end_session();
  used.erase(entry.by_use);
  auto account = by_account.find(entry.account);
  account->second.erase(entry.by_account_use);
  // No account keeps an empty order, so finding one means it has a front.
  if (account->second.empty()) by_account.erase(account);
  // Goes last: both orders point at this node's key, and `entry` lives in it.
  return entries.erase(it);
}

std::optional<McpSessions::Iterator> McpSessions::find_live(std::string_view id, const Account& account) {
  const auto now = clock::read(read_now);
  auto it = entries.find(std::string(id));
  if (it == entries.end()) return std::nullopt;
  // A session idle for exactly `idle` is still live. This test precedes the account's, so any
  // caller's request drops an expired session.
  if (now - it->second.last_used > idle) {
    erase(it);
    return std::nullopt;
  }
  if (it->second.account != account) return std::nullopt;
  Entry& entry = it->second;
  entry.last_used = now;
  // Splicing relinks the node, so the stored iterators stay valid.
  used.splice(used.end(), used, entry.by_use);
  Order& own = by_account.at(account);
  own.splice(own.end(), own, entry.by_account_use);
  return it;
}

// Leaves `last_used` alone, so an open stream does not keep its session from going idle.
bool McpSessions::still_live(const std::string& id) {
  std::lock_guard lock(mutex);
  auto found = entries.find(id);
  if (found == entries.end()) return false;
  if (clock::read(read_now) - found->second.last_used <= idle) return true;
  erase(found);
  return false;
}

void McpSessions::add(std::string id, std::shared_ptr<const mcp::ServerHandler> server, const Account& account,
                      std::size_t limit) {
  std::lock_guard lock(mutex);
  // Read under the lock, so that `used` stays in the order of the times.
  const auto now = clock::read(read_now);
  drop_idle(now);
  cap_account(account, limit);
  auto [it, added] =
      entries.emplace(std::move(id), Entry{std::move(server), account, now, {}, std::make_shared<mcp::CallsInProgress>()});
  // A duplicate id leaves the existing session and its places untouched.
  if (!added) return;
  Order& own = by_account[account];
  it->second.by_use = used.insert(used.end(), &it->first);
  it->second.by_account_use = own.insert(own.end(), &it->first);
}

void McpSessions::drop_idle(Clock::time_point now) {
  while (!used.empty()) {
    auto oldest = find(used.front());
    // The order is by last use, so everything behind this one is fresher.
    if (now - oldest->second.last_used <= idle) return;
    erase(oldest);
  }
}

void McpSessions::cap_account(const Account& account, std::size_t limit) {
  auto own = by_account.find(account);
  // At a limit of 3, a third session already held costs the oldest, and `add` brings the count
  // back to 3.
  if (own == by_account.end() || own->second.size() < limit) return;
  log::info(kTransportTarget, "dropping the least recently used MCP session of an account at its session limit",
            {{"limit", limit}});
  erase(find(own->second.front()));
}

std::size_t McpSessions::end_account(std::int64_t account) {
  std::lock_guard lock(mutex);
  auto own = by_account.find(account);
  if (own == by_account.end()) return 0;
  // Read up front, since `own` is invalid after the last erase.
  const std::size_t count = own->second.size();
  // The last erase takes the account's order with it.
  for (std::size_t i = 0; i < count; ++i) erase(find(by_account.at(account).front()), true);
  return count;
}

}  // namespace orvane::web::http
