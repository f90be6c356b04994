#include "web/http/mcp_transport.h"

#include <algorithm>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/json_room.h"
#include "base/log.h"
#include "base/media_type.h"
#include "client/cancel.h"
#include "client/client.h"
#include "client/suspend.h"
#include "mcp/catalog.h"
#include "mcp/session.h"
#include "web/crypto.h"
#include "web/http/charges.h"
#include "web/http/heap_trim.h"
#include "web/http/held_call.h"
#include "web/http/lanes.h"
#include "web/http/mcp_sessions.h"

namespace orvane::web::http {

using json::Json;
using mcp::McpError;
using mcp::McpResult;
using mcp::MessageKind;
using mcp::RequestContext;
using mcp::ServerHandler;

namespace {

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
      return std::unexpected(admission::refusal_response(kTransportTarget, "a request", refusal));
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
        return std::unexpected(admission::refusal_response(kTransportTarget, "a request", refusal));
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

// The answer of a tool call's result, charged to the call (if held) before
// it is made: what the tool's texts and the answer written beside them hold
// together, in place of all the call held before; one that passes the
// call's share is answered with the bound's error. Then keep_held charges
// it the answer alone.
http::Response result_answer(const Json& id, mcp::CallToolResult result, const std::shared_ptr<HeldCall>& held) {
  std::optional<admission::Refusal> refused;
  std::optional<std::string> text = mcp::tool_result_response(id, std::move(result), [&](std::size_t bytes) {
    if (held) refused = held->hold_answer(bytes);
    return !refused;
  });
  if (!text) return call_error(id, *refused);
  return http::text_response(200, std::move(*text), "application/json");
}

http::Response session_not_found() { return http::text_response(404, "Not Found: Session not found"); }

// A request of a session, which the client may cancel while it runs: its
// waits on YouTrack then stop with the call's own cancellation (the tool
// lane's), and it gets no JSON-RPC answer, only the 202 of a message that
// needs none. A request whose session ends while it runs is cut the same
// way and answered as any request of an ended session; one its server cuts
// is answered that the server stopped. A tools/call keeps its tool's decoded
// arguments, not its message: the tree (freed on the lane that parsed it,
// giving back its budget) is gone before the call runs. A call that runs
// past `bounds.call_time` (the tool lane, its runner, cuts its waits then)
// is answered with that bound's error. One whose id is that of a request in
// progress in its session is refused.
http::Response answer_cancellable(const ServerHandler& server, mcp::CallsInProgress& calls, Incoming incoming,
                                  const McpRequest& request, const std::shared_ptr<HeldCall>& held,
                                  const admission::Settings& bounds) {
  client::Cancellation* running = client::current_cancellation();
  auto cancellation = running ? running->shared_from_this() : std::make_shared<client::Cancellation>();
  const Json id = incoming.message->at("id");
  // Refused before anything is read of it: the id stays the running call's.
  const mcp::CallsInProgress::Begun begun = calls.begin(id, cancellation);
  if (begun == mcp::CallsInProgress::Begun::id_in_use) return json_response(200, mcp::id_in_use_response(id));
  std::move_only_function<http::Response()> respond;
  if (incoming.message->at("method") == "tools/call") {
    respond = [&, call = mcp::read_tools_call(server, mcp::params_of(*incoming.message))]() mutable {
      // A call refused for room its account's other calls hold runs again
      // from its start once its turn comes, if it may (HeldCall::run_again).
      for (;;) {
        mcp::ToolOutcome result = std::move(call)(context_of(request, held));
        if (held && held->run_again()) continue;
        if (!result) return json_response(200, mcp::error_response(id, result.error()));
        return result_answer(id, std::move(*result), held);
      }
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
      // One that ran out of time waiting for room is told what it waited for.
      if (held)
        if (auto refusal = held->refused()) return call_error(id, *refusal);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bounds.call_time).count();
      return call_error(id, {admission::Bound::call_time, admission::Side::holder, static_cast<std::size_t>(seconds)});
    }
    case mcp::CallsInProgress::Ending::answer:
      break;
  }
  if (!held) return response;
  if (auto refusal = held->refused()) return call_error(id, *refusal);
  return response;
}

// Whether a tools/call may be run again from its start: its tool only
// reads, and keeps its decoded arguments for that (catalog::prepare_call).
bool runs_again(const Json& message) {
  const Json& params = mcp::params_of(message);
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) return false;
  const mcp::catalog::Tool* tool = mcp::catalog::find(name->get_ref<const std::string&>());
  return tool != nullptr && tool->mode == mcp::catalog::DispatchMode::read_only;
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

// The answer to an event stream refused at `refusal`'s bound, with
// Retry-After; its connection closes, as a refused call's does.
http::Response refuse_stream(const admission::Refusal& refusal) {
  http::Response response = admission::refusal_response(kTransportTarget, "an event stream", refusal);
  response.close_connection = true;
  return response;
}

}  // namespace

StreamableHttpTransport::StreamableHttpTransport(ServerFactory factory, HttpTransportSettings settings,
                                                 std::shared_ptr<admission::Ledger> ledger)
    : factory_(std::move(factory)), settings_(settings),
      sessions_(std::make_shared<McpSessions>(settings_.session_idle_timeout, settings_.clock)),
      ledger_(std::move(ledger)),
      body_lane_(std::make_shared<BodyLane>(settings_.parse_threads, ledger_)),
      stream_share_(ledger_, &ledger_->streams()),
      trimmer_(std::make_shared<HeapTrimmer>(charges::kTrimInterval,
                                             HeapTrimmer::Trigger{charges::kTrimAfterBytes, charges::kTrimIdleBytes})) {}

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
    log::info(kTransportTarget, "ended the MCP sessions of an account", {{"account_id", account_id}, {"sessions", ended}});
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
  log::debug(kTransportTarget, "MCP session closed by the client");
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
    std::weak_ptr<McpSessions> sessions = sessions_;
    auto alive = [sessions, id = std::string(*session_id)] {
      auto store = sessions.lock();
      return store && store->still_live(id);
    };
    stream = std::make_shared<SessionStream>(settings_.stream_keep_alive, std::move(alive), stream_share_,
                                             std::move(*place));
    (*it)->second.stream = stream;
  }
  log::debug(kTransportTarget, "MCP event stream opened");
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
    return answer_cancellable(*server, *calls, std::move(*incoming), request, nullptr, ledger_->settings());
  const Json id = message.at("id");
  auto admitted = ledger_->calls().admit(holder_of(request), charges::kPerBodyByte * body_bytes);
  if (!admitted) return refuse_call(id, admitted.error());
  auto held = std::make_shared<HeldCall>(ledger_, std::move(*admitted), trimmer_, runs_again(message));
  http::Response response =
      answer_cancellable(*server, *calls, std::move(*incoming), request, held, ledger_->settings());
  return keep_held(std::move(response), id, held);
}

http::Response StreamableHttpTransport::start_session(const Json& message, const McpRequest& request) const {
  std::shared_ptr<const ServerHandler> server = factory_();
  http::Response response = answer(*server, message, request);
  std::string id = new_session_id();
  sessions_->add(id, std::move(server), account_of(request), settings_.max_sessions_per_account);
  log::debug(kTransportTarget, "MCP session started");
  response.headers.add(std::string(kSessionHeader), std::move(id));
  return response;
}

McpHandler transport_handler(std::shared_ptr<const StreamableHttpTransport> transport) {
  return [transport = std::move(transport)](McpRequest&& request) { return transport->handle(std::move(request)); };
}

}  // namespace orvane::web::http
