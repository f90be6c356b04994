#include "web/http/session.h"

#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/log.h"
#include "web/http/body.h"
#include "web/http/connection.h"
#include "web/http/event_stream.h"
#include "web/http/framing.h"
#include "web/http/middleware.h"
#include "web/http/reading.h"

namespace orvane::web::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

namespace bhttp = boost::beast::http;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::string_view kTarget = "orvane_web::web";

// A header name or value that could end the line or the head early.
bool headers_are_safe(const Response& response) {
  auto safe = [](std::string_view text, bool name) {
    for (unsigned char c : text)
      if (c == '\r' || c == '\n' || c == 0 || c == 0x7F || (c < 0x20 && (name || c != '\t')) || (name && c == ':'))
        return false;
    return !(name && text.empty());
  };
  for (const auto& [name, value] : response.headers.items())
    if (!safe(name, true) || !safe(value, false)) return false;
  return true;
}

// After refusing a request unread: closing at once with data pending would
// reset the connection and the client might never see the answer, so the
// rest is read and dropped for a short while first. The kernel drops it
// (MSG_TRUNC): nothing is copied, so each read takes all that has come, and
// a client sending a body it was refused costs little.
asio::awaitable<void> drain(beast::tcp_stream& stream, std::chrono::milliseconds wait) {
  using namespace asio::experimental::awaitable_operators;
  beast::error_code ignored;
  auto& socket = stream.socket();
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  // Mapped for this drain and never written to, so never resident: memory
  // of the heap for each of many refused connections would be held back
  // from the bodies being read.
  constexpr std::size_t kSink = 1024 * 1024;
  struct Sink {
    void* data = ::mmap(nullptr, kSink, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ~Sink() {
      if (data != MAP_FAILED) ::munmap(data, kSink);
    }
  } const sink;
  if (sink.data == MAP_FAILED) co_return;
  asio::steady_timer deadline(socket.get_executor());
  deadline.expires_after(wait);
  std::size_t dropped = 0;
  while (dropped < 16 * kBodyLimit) {
    auto read = socket.async_receive(asio::buffer(sink.data, kSink), MSG_TRUNC, use_tuple);
    auto done = co_await (std::move(read) || deadline.async_wait(use_tuple));
    if (done.index() != 0) break;
    auto [ec, n] = std::get<0>(done);
    if (ec || n == 0) break;
    dropped += n;
  }
}

// `response` as Beast writes it, its body whole.
bhttp::response<bhttp::string_body> on_the_wire(Response response, bool keep_alive) {
  bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(response.status), 11};
  for (const auto& [name, value] : response.headers.items()) out.insert(name, value);
  out.body() = std::move(response.body);
  out.prepare_payload();
  out.keep_alive(keep_alive);
  return out;
}

// Writes `response` whole with "Connection: close"; false when the write failed.
asio::awaitable<bool> write_refusal(beast::tcp_stream& stream, Response response) {
  auto out = on_the_wire(std::move(response), false);
  stream.expires_after(std::chrono::seconds(5));
  auto [ec, n] = co_await bhttp::async_write(stream, out, use_tuple);
  co_return !ec;
}

// The steps of one connection's session, over what the sessions share.
// Copied into each session's coroutine frame: it holds references only.
struct Runner {
  explicit Runner(SessionContext& context)
      : service(context.service), options(context.options), ledger(context.ledger),
        body_memory(context.body_memory), lanes(context.lanes), stopping(context.stopping),
        draining(context.draining) {}

  const Service& service;
  const ServerOptions& options;
  const std::shared_ptr<admission::Ledger>& ledger;
  const std::shared_ptr<BodyMemory>& body_memory;
  HandlerLanes& lanes;
  std::atomic<bool>& stopping;
  Admission& draining;

  // Writes the refusal, then drains and closes the connection (`connection`
  // is null for one never admitted).
  asio::awaitable<void> refuse(beast::tcp_stream& stream, Connection* connection, Response response) {
    const bool written = co_await write_refusal(stream, std::move(response));
    if (written) co_await drain_last(stream, connection, options.refusal_drain);
  }

  // A connection past its last answer only drains what its client still
  // sends, so it leaves the open connections at once: a flood of refused
  // requests, each draining for a while, would otherwise hold every place
  // and keep /healthz and the pages out. The drains have a bound of their
  // own, each place held for as long as its drain runs, however it ends;
  // past it the connection closes without draining.
  asio::awaitable<void> drain_last(beast::tcp_stream& stream, Connection* connection, std::chrono::milliseconds wait) {
    if (connection) connection->leave();
    if (auto place = draining.enter()) co_await drain(stream, wait);
  }

  // One connection's requests, one after another: every answer is written
  // and every drain decided here, none from inside the reading.
  asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection) {
    ReadBuffer buffer(ledger->read_buffers(), admission::Holder::connection(connection->id));
    auto& stream = connection->stream;
    while (!stopping) {
      connection->phase = Phase::reading;
      std::optional<Incoming> incoming = co_await read_request(*connection, buffer);
      if (!incoming) co_return;
      stream.expires_never();
      if (incoming->refusal) {
        buffer.release();
        co_await refuse(stream, connection.get(), std::move(*incoming->refusal));
        co_return;
      }
      // Nothing of a next request came: the buffer goes while this one is handled.
      buffer.release_if_empty();
      connection->phase = Phase::handling;
      Request& request = incoming->request;
      Response response;
      if (incoming->answer) {
        response = std::move(*incoming->answer);
      } else {
        response = co_await lanes.handle(request, incoming->route);
      }
      // The request ends with its handler: its body and the body's place
      // go now, before an event stream holds the connection for long.
      request.body = Body();
      connection->phase = Phase::writing;
      if (!headers_are_safe(response)) {
        log::error(kTarget, "refusing to send a response header holding a control character");
        response = text_response(500, "Internal Server Error");
      }
      if (response.stream) {
        co_await send_stream(connection, std::move(response), stopping);
        break;
      }
      const bool body_unread = incoming->body_unread;
      const bool keep_alive = incoming->keep_alive && !body_unread && !stopping && !response.close_connection;
      if (!co_await send_response(stream, std::move(response), keep_alive)) break;
      if (body_unread) {
        buffer.release();
        co_await drain_last(stream, connection.get(), options.unread_body_drain);
        co_return;
      }
      if (!keep_alive) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // A request read, or answered before its body was.
  struct Incoming {
    Request request;
    // Matched once its head passed.
    Routed route;
    // The refusal of its head check, sent in place of the handler's answer.
    std::optional<Response> answer;
    // The server's own refusal of it (its head, its framing, a bound),
    // written as it is; then the connection drains and closes.
    std::optional<Response> refusal;
    // Its body is not read (over its limit, or refused with its head), so
    // the connection closes after the answer.
    bool body_unread = false;
    bool keep_alive = false;
  };

  static Incoming refused(Response refusal) {
    Incoming incoming;
    incoming.refusal = std::move(refusal);
    return incoming;
  }

  // The refusal of a request its client sent wrong (its head, its target,
  // its body's framing), logged as each request handled is; a refusal at a
  // bound is logged where it is made.
  static Incoming rejected(Response refusal) {
    log::info(kTarget, "refused request",
              {{"status", static_cast<std::uint64_t>(refusal.status)}, {"reason", refusal.body}});
    return refused(std::move(refusal));
  }

  // Reads the next request: its head checked, then its route's head check
  // run, then its body read and counted as it arrives. Nothing when the
  // client went away or the read failed.
  asio::awaitable<std::optional<Incoming>> read_request(Connection& connection, ReadBuffer& buffer) {
    auto& stream = connection.stream;
    // An idle connection holds no buffer until its next request comes.
    if (buffer.bytes().size() == 0) {
      buffer.release();
      if (!co_await wait_readable(stream, kReadTimeout)) co_return std::nullopt;
    }
    auto reading_refused = [this, &buffer] {
      return refused(busy({admission::Bound::read_buffers, buffer.refusal(), ledger->read_buffers().bound()},
                          "a request"));
    };
    if (!buffer.hold()) co_return reading_refused();
    RequestParser parser;
    // Checked by hand after the header, so that an oversized declared
    // length still leaves a complete header to answer.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.header_limit(kHeadLimit);
    parser.on_chunk_header(judge_extensions);
    // An idle or stalled client does not hold its connection for ever.
    stream.expires_after(kReadTimeout);
    HeadLines head;
    if (auto ec = co_await read_head(stream, buffer, parser, head)) {
      if (ec == kHeadUncounted) co_return reading_refused();
      if (auto refusal = refusal_for(ec, head)) co_return rejected(std::move(*refusal));
      co_return std::nullopt;
    }
    Incoming incoming;
    incoming.request = request_head(parser.get());
    incoming.keep_alive = parser.get().keep_alive();
    Request& request = incoming.request;
    auto refusal = check_head_lines(head);
    if (!refusal) refusal = check_head(parser.get().version(), request.target, request.headers);
    if (refusal) co_return rejected(std::move(*refusal));
    const bool has_body = !parser.is_done();
    incoming.route = service.route(request);
    const Routed& route = incoming.route;
    const std::size_t body_limit = std::min(options.body_limit, route.body_limit.value_or(options.body_limit));
    if (auto length = parser.content_length(); length && *length > body_limit) {
      request.body_too_large = true;
      request.body_limit = body_limit;
      incoming.body_unread = true;
      co_return std::move(incoming);
    }
    if (route.head_check) {
      // A drain lets the check end; the body is not read after it.
      connection.phase = Phase::handling;
      incoming.answer = co_await lanes.run_head_check(*route.head_check, request);
      connection.phase = Phase::reading;
      if (incoming.answer) {
        incoming.body_unread = has_body;
        co_return std::move(incoming);
      }
      if (stopping) co_return std::nullopt;
      if (request.caller && !buffer.name(admission::Holder::account(request.caller->account_id)))
        co_return reading_refused();
    }
    if (!has_body) co_return std::move(incoming);
    co_return co_await read_counted_body(connection, buffer, parser, std::move(incoming), body_limit);
  }

  // Reads the body of `incoming`, counted in its holder's place as it arrives.
  asio::awaitable<std::optional<Incoming>> read_counted_body(Connection& connection, ReadBuffer& buffer,
                                                             RequestParser& parser, Incoming incoming,
                                                             std::size_t body_limit) {
    auto& stream = connection.stream;
    Request& request = incoming.request;
    const auto holder = request.caller ? admission::Holder::account(request.caller->account_id)
                                       : admission::Holder::connection(connection.id);
    parser.get().body().count_in(*ledger->reading().enter(holder, 0), body_memory);
    parser.body_limit(body_limit);
    // Clients that ask first (curl does for larger bodies) would
    // otherwise wait before sending the body.
    if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
      bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, 11};
      auto [continue_ec, c] = co_await bhttp::async_write(stream, go_on, use_tuple);
      if (continue_ec) co_return std::nullopt;
    }
    const beast::error_code body_ec = co_await read_body(stream, buffer, parser);
    if (!body_ec) {
      request.body = std::move(parser.get().body());
      co_return std::move(incoming);
    }
    // What was read of a body that is not served goes before the answer, its place with it.
    parser.get().body() = Body();
    if (body_ec == bhttp::error::body_limit) {
      request.body_too_large = true;
      request.body_limit = body_limit;
      incoming.body_unread = true;
      co_return std::move(incoming);
    }
    if (body_ec == kBodyRefused) co_return refused(over_reading(holder));
    if (body_ec == kHeadUncounted) {
      co_return refused(busy({admission::Bound::read_buffers, buffer.refusal(), ledger->read_buffers().bound()},
                             "a request"));
    }
    if (body_ec == kBodyUnmapped) {
      co_return refused(busy({admission::Bound::reading_bytes, admission::Side::service, ledger->reading().bound()},
                             "a request body whose memory could not be mapped"));
    }
    if (auto refusal = refusal_for(body_ec)) co_return rejected(std::move(*refusal));
    co_return std::nullopt;
  }

  // The answer to a body whose place refused its bytes as they arrived:
  // 429 when an account's own part is what the rule refused (it holds some
  // of the bound already), so that its client slows down, and 503 when the
  // service's bound is short.
  Response over_reading(admission::Holder holder) const {
    const auto& reading = ledger->reading();
    const bool own_part = holder.kind == admission::Holder::Kind::account && reading.held_by(holder) > 0;
    return busy({admission::Bound::reading_bytes, own_part ? admission::Side::holder : admission::Side::service,
                 reading.bound()},
                "a request body");
  }

  // The refusal of `what` at a bound, logged, with Retry-After.
  static Response busy(const admission::Refusal& refusal, std::string_view what) {
    return admission::refusal_response(kTarget, what, refusal);
  }

  // Writes a response that has its body whole, piece by piece as the client
  // takes them; false when the write failed or stalled. What the response
  // holds is given back once it is written or failed.
  asio::awaitable<bool> send_response(beast::tcp_stream& stream, Response response, bool keep_alive) {
    const std::shared_ptr<const void> held = std::move(response.held);
    auto out = on_the_wire(std::move(response), keep_alive);
    bhttp::response_serializer<bhttp::string_body> serializer{out};
    while (!serializer.is_done()) {
      stream.expires_after(options.write_stall);
      auto [write_ec, w] = co_await bhttp::async_write_some(stream, serializer, use_tuple);
      if (write_ec) co_return false;
    }
    co_return true;
  }

  asio::awaitable<void> refuse_unadmitted(beast::tcp_stream stream) {
    co_await refuse(stream, nullptr,
                    busy({admission::Bound::connections, admission::Side::service, ledger->connections().bound()},
                         "a connection"));
  }
};

asio::awaitable<void> run_session(Runner runner, std::shared_ptr<Connection> connection) {
  co_await runner.serve_connection(std::move(connection));
}

asio::awaitable<void> run_refusal(Runner runner, beast::tcp_stream stream) {
  co_await runner.refuse_unadmitted(std::move(stream));
}

// Runs `action` on the strand of every open connection.
void for_each_connection(SessionContext& context, std::function<void(Connection&)> action) {
  // Collected under the lock but posted after it: the last owner of a
  // connection may be dropped here, and its destructor takes the lock.
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(context.mutex);
    for (const auto& weak : context.connections)
      if (auto connection = weak.lock()) live.push_back(std::move(connection));
  }
  for (auto& connection : live)
    asio::post(connection->stream.get_executor(), [connection, action] { action(*connection); });
}

}  // namespace

SessionContext::SessionContext(Service service, ServerOptions options)
    : service(std::move(service)),
      options(std::move(options)),
      ledger(this->options.ledger ? this->options.ledger
                                  : std::make_shared<admission::Ledger>(this->options.admission)),
      body_memory(std::make_shared<BodyMemory>(4 * kBodyLimit)),
      lanes(this->options.tool_lane, this->options.workers, this->options.hashing_threads,
            this->options.hashing_queue),
      draining(ledger->settings().connections) {}

SessionContext::~SessionContext() = default;

void serve_connection(tcp::socket socket, Admission::Ticket place, SessionContext& context) {
  auto connection = std::make_shared<Connection>(std::move(socket), context.next_connection++, std::move(place),
                                                 [&context] {
                                                   std::lock_guard lock(context.mutex);
                                                   context.closed.notify_all();
                                                 });
  {
    std::lock_guard lock(context.mutex);
    std::erase_if(context.connections, [](const auto& weak) { return weak.expired(); });
    context.connections.push_back(connection);
  }
  auto executor = connection->stream.get_executor();
  asio::co_spawn(executor, run_session(Runner(context), std::move(connection)), asio::detached);
}

void refuse_connection(tcp::socket socket, SessionContext& context) {
  auto executor = socket.get_executor();
  asio::co_spawn(executor, run_refusal(Runner(context), beast::tcp_stream(std::move(socket))), asio::detached);
}

void stop_sessions(SessionContext& context) {
  context.stopping = true;
  for_each_connection(context, [](Connection& connection) {
    if (connection.phase == Phase::reading) connection.stream.cancel();
    if (connection.phase == Phase::streaming && connection.body_stream) connection.body_stream->close();
  });
}

void close_sessions(SessionContext& context) {
  for_each_connection(context, [](Connection& connection) { connection.stream.close(); });
}

bool wait_closed(SessionContext& context, std::chrono::milliseconds wait) {
  std::unique_lock lock(context.mutex);
  return context.closed.wait_for(lock, wait, [&context] { return context.ledger->connections().held() == 0; });
}

}  // namespace orvane::web::http
