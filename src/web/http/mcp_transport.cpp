#include "web/http/mcp_transport.h"

#include <algorithm>
#include <exception>
#include <expected>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/json_room.h"
#include "base/log.h"
#include "base/media_type.h"
#include "client/cancel.h"
#include "client/client.h"
#include "client/suspend.h"
#include "mcp/session.h"
#include "web/crypto.h"
#include "web/http/charges.h"
#include "web/http/heap_trim.h"
#include "web/http/lanes.h"

namespace orvane::web::http {

using json::Json;
using mcp::McpError;
using mcp::McpResult;
using mcp::MessageKind;
using mcp::RequestContext;
using mcp::ServerHandler;

namespace {

constexpr std::string_view kTarget = "orvane_mcp::http";

using Clock = std::chrono::steady_clock;

http::Response json_response(unsigned status, const std::string& body) {
  return http::text_response(status, body, "application/json");
}

http::Response rpc_error(unsigned status, std::int32_t code, std::string message) {
  return json_response(status, mcp::error_response(Json(nullptr), McpError{code, std::move(message), std::nullopt}));
}

// Frees a message parsed on the body lane there too: freeing a tree of
// millions of values costs about as much as building it. Never while an
// exception unwinds, which must not move to another thread.
struct FreeOnLane {
  std::shared_ptr<BodyLane> lane;  // null: freed in place
  // The body's place in the lane's share, given up once its tree is freed.
  std::optional<admission::FairShare::Ticket> admitted;
  void operator()(Json* message) {
    if (!lane || std::uncaught_exceptions() > 0) {
      delete message;
    } else {
      client::run_blocking_part(lane->freeing(), [message] { delete message; }, lane);
    }
    admitted.reset();
  }
};

// A JSON-RPC message read from a POST body.
struct Incoming {
  std::unique_ptr<Json, FreeOnLane> message;
  MessageKind kind = MessageKind::invalid;
};

// The message of a POST body of `holder`, or the answer that refuses the
// body. A body over `in_place` bytes is parsed on the body lane, within the
// holder's share of the parse's bytes (past it, 429 or 503 with Retry-After):
// its bytes when it is admitted, then what its parse holds as it reads (see
// json::kValueBytes), since a tree built from 4 MiB may take a hundred
// milliseconds and many times the body's size; the place is given back once
// the tree is freed, or the parse failed.
std::expected<Incoming, http::Response> read_message(const std::shared_ptr<BodyLane>& lane, std::string_view body,
                                                     std::size_t in_place, admission::Holder holder) {
  const bool on_lane = body.size() > in_place;
  FreeOnLane freeing{on_lane ? lane : nullptr, std::nullopt};
  if (on_lane) {
    auto admitted = lane->share().admit(holder, body.size());
    if (!admitted) {
      const admission::Refusal refusal{admission::Bound::parsing_bytes, admitted.error(), lane->share().bound()};
      return std::unexpected(admission::refusal_response(kTarget, "a request", refusal));
    }
    freeing.admitted.emplace(std::move(*admitted));
  }
  // Owns the place it grows, on whichever thread it runs.
  auto parse = [body, bound = lane->share().bound(),
                freeing = std::move(freeing)]() mutable -> std::expected<Incoming, http::Response> {
    auto read = [&]() -> std::expected<Incoming, http::Response> {
      bool outgrown = false;
      auto parsed = json::parse(body, [&](std::size_t bytes) {
        // The place holds the body already: what is refused is the holder's part.
        outgrown = freeing.admitted && !freeing.admitted->grow(bytes);
        return !outgrown;
      });
      if (outgrown) {
        const admission::Refusal refusal{admission::Bound::parsing_bytes, admission::Side::holder, bound};
        return std::unexpected(admission::refusal_response(kTarget, "a request", refusal));
      }
      if (!parsed) return std::unexpected(rpc_error(400, mcp::kParseError, "Parse error"));
      const MessageKind kind = mcp::classify_message(*parsed);
      if (kind == MessageKind::invalid) return std::unexpected(rpc_error(400, mcp::kInvalidRequest, "Invalid Request"));
      return Incoming{{new Json(std::move(*parsed)), std::move(freeing)}, kind};
    }();
    // A body not read as a message gives its place back, its tree freed,
    // before it is answered.
    freeing.admitted.reset();
    return read;
  };
  if (!on_lane) return parse();
  return client::run_blocking_part(lane->parsing(), std::move(parse), lane);
}

// Whether an entry of the Accept header is one of `types`.
bool accepts_any(const http::Headers& headers, std::initializer_list<std::string_view> types) {
  for (const std::string& type : media_type::accepted(headers.get("accept").value_or("")))
    if (std::find(types.begin(), types.end(), type) != types.end()) return true;
  return false;
}

// Absent Accept means anything; otherwise one of its entries must cover JSON.
bool accepts_json(const http::Headers& headers) {
  return !headers.get("accept") || accepts_any(headers, {"application/json", "application/*", "*/*"});
}

// 32 hex digits from the secure random source: not guessable, and visible
// ASCII as the header requires.
std::string new_session_id() {
  return hex::encode(crypto::random_bytes(16));
}

std::optional<std::int64_t> account_of(const McpRequest& request) {
  if (!request.caller) return std::nullopt;
  return request.caller->account_id;
}

// Who holds the request's places in the shares: its account. Callers no
// bearer check knows (a transport used directly) share one place.
admission::Holder holder_of(const McpRequest& request) {
  return request.caller ? admission::Holder::account(request.caller->account_id) : admission::Holder::connection(0);
}

// `replies`: what the call's YouTrack replies are charged to, if anything.
RequestContext context_of(const McpRequest& request, mcp::CallReplies replies = nullptr) {
  mcp::HttpRequestParts parts;
  parts.method = request.http.method;
  parts.target = request.http.target;
  if (request.caller) parts.extensions.insert(*request.caller);
  RequestContext context;
  context.extensions.insert(std::move(parts));
  if (replies) context.extensions.insert(std::move(replies));
  return context;
}

http::Response answer(const ServerHandler& server, const Json& message, const McpRequest& request) {
  const Json& id = message.at("id");
  const std::string& method = message.at("method").get_ref<const std::string&>();
  const Json& params = mcp::params_of(message);
  McpResult<Json> result = [&]() -> McpResult<Json> {
    try {
      return mcp::answer_request(server, method, params, context_of(request));
    } catch (const std::exception& e) {
      return std::unexpected(mcp::error::internal_error_text(e.what()));
    }
  }();
  return json_response(200, result ? mcp::result_response(id, *result) : mcp::error_response(id, result.error()));
}

// JSON-RPC's range for errors a server defines: a call refused for what its
// account, or the service, already has in progress.
constexpr std::int32_t kOverShare = -32000;

// The answer to a tools/call refused at `refusal`'s bound, at once, with
// Retry-After. Its connection closes: a connection kept idle would still
// count against the server's connection cap.
http::Response refuse_call(const Json& id, const admission::Refusal& refusal) {
  admission::log_refusal(kTarget, "a tool call", refusal);
  http::Response response = json_response(
      refusal.status(), mcp::error_response(id, McpError{kOverShare, admission::sentence(refusal), std::nullopt}));
  if (refusal.side != admission::Side::oversized) response.headers.add("retry-after", "1");
  response.close_connection = true;
  return response;
}

// The answer to a tools/call that ran and passed `refusal`'s bound: a
// JSON-RPC error saying which. Not a refusal to try again at once: the
// call's writes, if any, were made.
http::Response call_error(const Json& id, const admission::Refusal& refusal) {
  const std::string said = admission::sentence(refusal);
  log::warn(kTarget, fmt::format("ending a tool call: {}", said),
            {{"bound", std::string(admission::name(refusal.bound))}, {"limit", refusal.limit}});
  return json_response(200, mcp::error_response(id, McpError{kOverShare, said, std::nullopt}));
}

// A tool call's place in the ledger, from its admission until its answer's
// last byte is written (the answer keeps it), charged to its account for
// what the call holds meanwhile (charges.h): its request at first, each of
// its replies as it arrives and what it builds of them, then its answer
// alone. The client charges the replies on its transfers' thread while the
// call waits, what is built of them on the call's thread. A call that held
// much asks for the heap to be trimmed once it ends.
class HeldCall final : public client::ReplyBudget {
 public:
  HeldCall(std::shared_ptr<admission::Ledger> ledger, admission::CallShares::Place place,
           std::shared_ptr<HeapTrimmer> trimmer)
      : ledger_(std::move(ledger)), trimmer_(std::move(trimmer)), place_(std::move(place)),
        limit_(ledger_->calls().bytes().bound()), most_(place_.bytes.units()) {}

  ~HeldCall() override {
    if (most_ >= charges::kTrimAfterBytes && trimmer_) trimmer_->request();
  }

  bool take(std::size_t bytes) override {
    const std::size_t most = std::numeric_limits<std::size_t>::max() / charges::kPerReplyByte;
    return charge(std::min(bytes, most) * charges::kPerReplyByte);
  }

  bool build(std::size_t bytes) override { return charge(bytes); }

  std::string refusal() const override {
    std::lock_guard lock(mutex_);
    return refused_ ? admission::sentence(*refused_) : std::string();
  }

  // The refusal of a reply that passed the call's share, if one did.
  std::optional<admission::Refusal> refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }

  // From now on the call holds only its answer of `bytes`; the refusal of
  // the bound when that passes its share (it then holds what it held).
  std::optional<admission::Refusal> hold_answer(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const std::size_t holding = place_.bytes.units();
    if (bytes <= holding) {
      place_.bytes.shrink_to(bytes);
      return std::nullopt;
    }
    if (auto side = place_.bytes.add(bytes - holding))
      return admission::Refusal{admission::Bound::call_bytes, side_of(*side, bytes - holding), limit_};
    most_ = std::max(most_, place_.bytes.units());
    return std::nullopt;
  }

 private:
  bool charge(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (refused_) return false;
    if (auto side = place_.bytes.add(bytes)) {
      refused_ = admission::Refusal{admission::Bound::call_bytes, side_of(*side, bytes), limit_};
      return false;
    }
    most_ = std::max(most_, place_.bytes.units());
    return true;
  }

  // The side a refusal of `units` more is due to: this call's own size when
  // with them it would pass what its account alone may hold.
  admission::Side side_of(admission::Side side, std::size_t units) const {
    return admission::fits_alone(limit_, place_.bytes.units(), units) ? side : admission::Side::oversized;
  }

  // Kept for the place, which must not outlive its shares.
  const std::shared_ptr<admission::Ledger> ledger_;
  const std::shared_ptr<HeapTrimmer> trimmer_;
  mutable std::mutex mutex_;
  admission::CallShares::Place place_;
  const std::size_t limit_;
  // The most the call held at once.
  std::size_t most_;
  std::optional<admission::Refusal> refused_;
};

http::Response session_not_found() { return http::text_response(404, "Not Found: Session not found"); }

// A request of a session, which the client may cancel while it runs: its
// waits on YouTrack then stop with the call's own cancellation (the tool
// lane's), and it gets no JSON-RPC answer, only the 202 of a message that
// needs none. A request whose session ends while it runs is cut the same
// way and answered as any request of an ended session; one its server cuts
// is answered that the server stopped. A tools/call keeps its tool's decoded
// arguments, not its message: the tree (freed on the lane that parsed it,
// giving back its budget) is gone before the call runs. A call that runs
// past its runner's time is answered with the error of `call_time`. One
// whose id is that of a request in progress in its session is refused.
http::Response answer_cancellable(const ServerHandler& server, mcp::CallsInProgress& calls, Incoming incoming,
                                  const McpRequest& request, const std::shared_ptr<HeldCall>& held,
                                  std::chrono::milliseconds call_time) {
  client::Cancellation* running = client::current_cancellation();
  auto cancellation = running ? running->shared_from_this() : std::make_shared<client::Cancellation>();
  const Json id = incoming.message->at("id");
  // Refused before anything is read of it: the id stays the running call's.
  const mcp::CallsInProgress::Begun begun = calls.begin(id, cancellation);
  if (begun == mcp::CallsInProgress::Begun::id_in_use) return json_response(200, mcp::id_in_use_response(id));
  std::move_only_function<http::Response()> respond;
  if (incoming.message->at("method") == "tools/call") {
    respond = [&, call = mcp::read_tools_call(server, mcp::params_of(*incoming.message))]() mutable {
      McpResult<Json> result = std::move(call)(context_of(request, held));
      return json_response(200, result ? mcp::result_response(id, *result) : mcp::error_response(id, result.error()));
    };
    incoming.message.reset();
  } else {
    respond = [&] { return answer(server, *incoming.message, request); };
  }
  // A request of a session already ended is not run, only answered as such.
  http::Response response = begun == mcp::CallsInProgress::Begun::entered ? respond() : http::Response{};
  switch (calls.end(id, cancellation)) {
    case mcp::CallsInProgress::Ending::cancelled:
      return http::text_response(202, "");
    case mcp::CallsInProgress::Ending::session_ended:
      return session_not_found();
    case mcp::CallsInProgress::Ending::cut:
      // A call its server cut (the end of a drain) is answered only while
      // its connection is still open, as over stdio: the server stopped.
      return json_response(200, mcp::cut_response(id));
    case mcp::CallsInProgress::Ending::expired: {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(call_time).count();
      return call_error(id, {admission::Bound::call_time, admission::Side::holder, static_cast<std::size_t>(seconds)});
    }
    case mcp::CallsInProgress::Ending::answer:
      break;
  }
  if (!held) return response;
  if (auto refusal = held->refused()) return call_error(id, *refusal);
  return response;
}

// The answer of a call holding `held`: charged to it in place of all it held
// before, and keeping it until written. One that passes the call's share is
// answered with the bound's error instead.
http::Response keep_held(http::Response response, const Json& id, const std::shared_ptr<HeldCall>& held) {
  if (auto refusal = held->hold_answer(response.body.capacity())) {
    response = call_error(id, *refusal);
    held->hold_answer(response.body.capacity());
  }
  response.held = held;
  return response;
}

// A protocol version this server does not speak is refused; none means the default.
std::optional<http::Response> check_protocol_version(const http::Headers& headers) {
  if (auto version = headers.get(kProtocolVersionHeader); version && !mcp::is_known_protocol_version(*version))
    return http::text_response(400, "Bad Request: Unsupported MCP-Protocol-Version");
  return std::nullopt;
}

http::Response session_required() {
  return http::text_response(400, "Bad Request: Mcp-Session-Id header is required");
}

// The event stream of one session. This server sends no messages of its own
// accord yet, so the stream carries keep-alive comments until it ends. It
// opens with a comment: a proxy that passes a head on only with body data
// (nginx over HTTP/2) would otherwise open it only at its first keep-alive.
// Its place among the streams is given back as it ends, for whatever reason.
class SessionStream final : public http::BodyStream {
 public:
  // `alive` says whether the session still exists (and drops it once idle).
  SessionStream(std::chrono::milliseconds keep_alive, std::function<bool()> alive,
                std::shared_ptr<admission::FairShare> share, admission::FairShare::Ticket place)
      : keep_alive_(keep_alive), alive_(std::move(alive)), share_(std::move(share)), place_(std::move(place)) {}

  void next(std::function<void(std::optional<std::string>)> deliver) override {
    std::unique_lock lock(mutex_);
    if (ended_) {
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
    deliver_ = std::move(deliver);
  }

  std::optional<std::string> on_idle() override {
    if (ended() || !alive_()) {
      end();
      return std::nullopt;
    }
    return ": keep-alive\n\n";
  }

  std::chrono::milliseconds idle_interval() const override { return keep_alive_; }
  void close() override { end(); }

  void end() {
    std::function<void(std::optional<std::string>)> deliver;
    std::optional<admission::FairShare::Ticket> place;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      deliver = std::move(deliver_);
      deliver_ = nullptr;
      place.swap(place_);
    }
    place.reset();
    if (deliver) deliver(std::nullopt);
  }

  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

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

// The answer to an event stream refused at `refusal`'s bound, with
// Retry-After; its connection closes, as a refused call's does.
http::Response refuse_stream(const admission::Refusal& refusal) {
  http::Response response = admission::refusal_response(kTarget, "an event stream", refusal);
  response.close_connection = true;
  return response;
}

}  // namespace

// Every request of /mcp takes the store's one lock, so nothing done under it
// walks the store: sessions are kept in the order of their last use, all
// together and per account, and each step takes its oldest from the front.
struct StreamableHttpTransport::Sessions {
  using Account = std::optional<std::int64_t>;
  // Session ids (the keys of `entries`, which stay in place), least recently used first.
  using Order = std::list<const std::string*>;
  struct Entry {
    std::shared_ptr<const ServerHandler> server;
    // The account that opened the session; no other may use or end it.
    Account account;
    Clock::time_point last_used;
    std::weak_ptr<SessionStream> stream;
    // Its requests being answered, for the client to cancel.
    std::shared_ptr<mcp::CallsInProgress> calls = std::make_shared<mcp::CallsInProgress>();
    // Its places in `used` and in its account's order.
    Order::iterator by_use{};
    Order::iterator by_account_use{};
  };
  using Iterator = std::unordered_map<std::string, Entry>::iterator;

  Sessions(std::chrono::milliseconds idle, clock::SteadyClock read_now) : idle(idle), read_now(std::move(read_now)) {}

  // A session unused for this long is dropped; `read_now` says when "now" is.
  const std::chrono::milliseconds idle;
  const clock::SteadyClock read_now;
  mutable std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
  Order used;
  std::unordered_map<Account, Order> by_account;

  // Under the lock: ends the session's stream and cuts its calls with it,
  // as ended by its client or, `by_server`, by the service.
  Iterator erase(Iterator it, bool by_server = false) {
    Entry& entry = it->second;
    if (auto stream = entry.stream.lock()) stream->end();
    if (by_server)
      entry.calls->cut_session();
    else
      entry.calls->end_session();
    used.erase(entry.by_use);
    auto account = by_account.find(entry.account);
    account->second.erase(entry.by_account_use);
    if (account->second.empty()) by_account.erase(account);
    return entries.erase(it);
  }

  Iterator find(const std::string* id) { return entries.find(*id); }

  // Under the lock: the entry of `id` if it exists, is live and belongs to
  // `account`; marked as used. An idle one is dropped.
  std::optional<Iterator> find_live(std::string_view id, const Account& account) {
    const auto now = clock::read(read_now);
    auto it = entries.find(std::string(id));
    if (it == entries.end()) return std::nullopt;
    if (now - it->second.last_used > idle) {
      erase(it);
      return std::nullopt;
    }
    if (it->second.account != account) return std::nullopt;
    Entry& entry = it->second;
    entry.last_used = now;
    used.splice(used.end(), used, entry.by_use);
    Order& own = by_account.at(account);
    own.splice(own.end(), own, entry.by_account_use);
    return it;
  }

  // Takes the lock: whether the session `id` still exists; drops it once idle.
  bool still_live(const std::string& id) {
    std::lock_guard lock(mutex);
    auto found = entries.find(id);
    if (found == entries.end()) return false;
    if (clock::read(read_now) - found->second.last_used <= idle) return true;
    erase(found);
    return false;
  }

  // Takes the lock: a new session `id` of `account`, after making room for
  // it (the idle sessions dropped, and the account's least recently used
  // one at its `limit`).
  void add(std::string id, std::shared_ptr<const ServerHandler> server, const Account& account, std::size_t limit) {
    std::lock_guard lock(mutex);
    // Read under the lock, so that `used` stays in the order of the times.
    const auto now = clock::read(read_now);
    drop_idle(now);
    cap_account(account, limit);
    auto [it, added] = entries.emplace(std::move(id), Entry{std::move(server), account, now, {}});
    if (!added) return;
    Order& own = by_account[account];
    it->second.by_use = used.insert(used.end(), &it->first);
    it->second.by_account_use = own.insert(own.end(), &it->first);
  }

  // Under the lock: the least recently used first, up to the first in use.
  void drop_idle(Clock::time_point now) {
    while (!used.empty()) {
      auto oldest = find(used.front());
      if (now - oldest->second.last_used <= idle) return;
      erase(oldest);
    }
  }

  // Under the lock: makes room for one more session of `account`.
  void cap_account(const Account& account, std::size_t limit) {
    auto own = by_account.find(account);
    if (own == by_account.end() || own->second.size() < limit) return;
    log::info(kTarget, "dropping the least recently used MCP session of an account at its session limit",
              {{"limit", limit}});
    erase(find(own->second.front()));
  }

  // Takes the lock: ends every session of `account`, as the service ends
  // them; how many there were.
  std::size_t end_account(std::int64_t account) {
    std::lock_guard lock(mutex);
    auto own = by_account.find(account);
    if (own == by_account.end()) return 0;
    const std::size_t count = own->second.size();
    // The last erase takes the account's order with it.
    for (std::size_t i = 0; i < count; ++i) erase(find(by_account.at(account).front()), true);
    return count;
  }
};

StreamableHttpTransport::StreamableHttpTransport(ServerFactory factory, HttpTransportSettings settings,
                                                 std::shared_ptr<admission::Ledger> ledger)
    : factory_(std::move(factory)), settings_(settings),
      sessions_(std::make_shared<Sessions>(settings_.session_idle_timeout, settings_.clock)),
      ledger_(std::move(ledger)),
      body_lane_(std::make_shared<BodyLane>(settings_.parse_threads, ledger_)),
      stream_share_(ledger_, &ledger_->streams()),
      trimmer_(std::make_shared<HeapTrimmer>(charges::kTrimInterval)) {}

StreamableHttpTransport::StreamableHttpTransport(ServerFactory factory, HttpTransportSettings settings,
                                                 const admission::Settings& bounds)
    : StreamableHttpTransport(std::move(factory), settings, std::make_shared<admission::Ledger>(bounds)) {}

StreamableHttpTransport::~StreamableHttpTransport() = default;

std::size_t StreamableHttpTransport::session_count() const {
  std::lock_guard lock(sessions_->mutex);
  return sessions_->entries.size();
}

std::size_t StreamableHttpTransport::end_account(std::int64_t account_id) const {
  const std::size_t ended = sessions_->end_account(account_id);
  if (ended > 0)
    log::info(kTarget, "ended the MCP sessions of an account", {{"account_id", account_id}, {"sessions", ended}});
  return ended;
}

http::Response StreamableHttpTransport::handle(McpRequest&& request) const {
  const std::string& method = request.http.method;
  if (method == "DELETE") return handle_delete(request);
  if (method == "GET") return handle_get(request);
  if (method == "POST") return handle_post(request);
  auto response = http::text_response(405, "Method Not Allowed");
  response.headers.add("allow", "GET, POST, DELETE");
  return response;
}

http::Response StreamableHttpTransport::handle_delete(const McpRequest& request) const {
  std::optional<std::string_view> session_id = request.http.headers.get(kSessionHeader);
  if (!session_id) return session_required();
  {
    std::lock_guard lock(sessions_->mutex);
    auto it = sessions_->find_live(*session_id, account_of(request));
    if (!it) return session_not_found();
    sessions_->erase(*it);
  }
  log::debug(kTarget, "MCP session closed by the client");
  return http::text_response(200, "");
}

http::Response StreamableHttpTransport::handle_get(const McpRequest& request) const {
  const http::Headers& headers = request.http.headers;
  if (!accepts_any(headers, {"text/event-stream"}))
    return http::text_response(406, "Not Acceptable: Client must accept text/event-stream");
  std::optional<std::string_view> session_id = headers.get(kSessionHeader);
  if (!session_id) return session_required();
  if (auto refused = check_protocol_version(headers)) return std::move(*refused);
  std::shared_ptr<SessionStream> stream;
  {
    std::lock_guard lock(sessions_->mutex);
    auto it = sessions_->find_live(*session_id, account_of(request));
    if (!it) return session_not_found();
    // A client that lost its stream cannot say so; its new GET takes over,
    // the open one's place given back first.
    if (auto open = (*it)->second.stream.lock()) open->end();
    auto place = stream_share_->admit(holder_of(request), 1);
    if (!place) return refuse_stream({admission::Bound::streams, place.error(), stream_share_->bound()});
    std::weak_ptr<Sessions> sessions = sessions_;
    auto alive = [sessions, id = std::string(*session_id)] {
      auto store = sessions.lock();
      return store && store->still_live(id);
    };
    stream = std::make_shared<SessionStream>(settings_.stream_keep_alive, std::move(alive), stream_share_,
                                             std::move(*place));
    (*it)->second.stream = stream;
  }
  log::debug(kTarget, "MCP event stream opened");
  http::Response response;
  response.status = 200;
  response.headers.add("content-type", "text/event-stream");
  response.headers.add("cache-control", "no-cache");
  response.headers.add(std::string(kSessionHeader), std::string(*session_id));
  response.stream = std::move(stream);
  return response;
}

http::Response StreamableHttpTransport::handle_post(McpRequest& request) const {
  const http::Headers& headers = request.http.headers;
  if (media_type::essence(headers.get("content-type").value_or("")) != "application/json")
    return http::text_response(415, "Unsupported Media Type: Content-Type must be application/json");
  if (!accepts_json(headers))
    return http::text_response(406, "Not Acceptable: Client must accept application/json");
  if (auto refused = check_protocol_version(headers)) return std::move(*refused);

  const std::size_t body_bytes = request.http.body.size();
  // Taken with its place in the server's count; nothing keeps it once its message is read.
  auto incoming = read_message(body_lane_, request.http.body.take().text(), settings_.parse_in_place, holder_of(request));
  if (!incoming) return std::move(incoming.error());
  const Json& message = *incoming->message;
  const MessageKind kind = incoming->kind;
  if (kind == MessageKind::request && message.at("method") == "initialize") return start_session(message, request);

  std::optional<std::string_view> session_id = headers.get(kSessionHeader);
  if (!session_id) return session_required();
  std::shared_ptr<const ServerHandler> server;
  std::shared_ptr<mcp::CallsInProgress> calls;
  {
    std::lock_guard lock(sessions_->mutex);
    if (auto it = sessions_->find_live(*session_id, account_of(request))) {
      server = (*it)->second.server;
      calls = (*it)->second.calls;
    }
  }
  if (!server) return session_not_found();
  // Notifications and responses need no answer of their own; a cancellation
  // stops the session's call it names.
  if (kind != MessageKind::request) {
    calls->cancel(message);
    return http::text_response(202, "");
  }
  // Only tool calls wait on YouTrack; the other requests are answered at once.
  if (message.at("method") != "tools/call")
    return answer_cancellable(*server, *calls, std::move(*incoming), request, nullptr, ledger_->settings().call_time);
  const Json id = message.at("id");
  auto admitted = ledger_->calls().admit(holder_of(request), charges::kPerBodyByte * body_bytes);
  if (!admitted) return refuse_call(id, admitted.error());
  auto held = std::make_shared<HeldCall>(ledger_, std::move(*admitted), trimmer_);
  http::Response response =
      answer_cancellable(*server, *calls, std::move(*incoming), request, held, ledger_->settings().call_time);
  return keep_held(std::move(response), id, held);
}

http::Response StreamableHttpTransport::start_session(const Json& message, const McpRequest& request) const {
  std::shared_ptr<const ServerHandler> server = factory_();
  http::Response response = answer(*server, message, request);
  std::string id = new_session_id();
  sessions_->add(id, std::move(server), account_of(request), settings_.max_sessions_per_account);
  log::debug(kTarget, "MCP session started");
  response.headers.add(std::string(kSessionHeader), std::move(id));
  return response;
}

McpHandler transport_handler(std::shared_ptr<const StreamableHttpTransport> transport) {
  return [transport = std::move(transport)](McpRequest&& request) { return transport->handle(std::move(request)); };
}

}  // namespace orvane::web::http
