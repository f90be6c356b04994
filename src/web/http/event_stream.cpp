#include "web/http/event_stream.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/log.h"
#include "web/http/connection.h"
#include "web/http/reading.h"

namespace orvane::web::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

constexpr std::string_view kTarget = "orvane_web::web";

// What send_stream waits on: the stream's next piece. Touched on the
// connection's strand only.
struct StreamWait {
  std::optional<std::optional<std::string>> piece;
  bool asked = false;
};

// The watch of the client's side of a stream's socket. A client has nothing
// to send there, so whatever it does next (sends, closes its side, or the
// socket fails) ends the stream, seen as the socket reports it rather than at
// the next keep-alive write; nothing past the first byte it sent is read,
// and the connection closes. The read's handler owns the connection, so
// that it never touches a freed socket, and the watch is called off when it
// goes, however the stream's send ends.
class ClientWatch {
 public:
  // Wakes `wake` when the client did something.
  ClientWatch(std::shared_ptr<Connection> connection, std::shared_ptr<asio::steady_timer> wake)
      : connection_(std::move(connection)), state_(std::make_shared<State>()) {
    state_->watching = true;
    // One byte tells.
    connection_->stream.socket().async_read_some(
        asio::buffer(state_->scrap),
        [connection = connection_, state = state_, wake = std::move(wake)](beast::error_code ec, std::size_t n) {
          state->watching = false;
          if (!state->called_off) {
            state->ended = true;
            if (!ec && n > 0) log::debug(kTarget, "ending an event stream: its client sent on the stream's connection");
          }
          wake->cancel();
        });
  }
  ~ClientWatch() { call_off(); }
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

  // The client sent, closed its side, or the socket failed.
  bool ended() const { return state_->ended; }

  // Calls the watch off and waits until its read has ended, before the
  // socket is used alone again; `wake` is the timer the watch wakes.
  asio::awaitable<void> stop(asio::steady_timer& wake) {
    call_off();
    while (state_->watching) {
      wake.expires_after(kReadTimeout);
      co_await wake.async_wait(use_tuple);
    }
  }

 private:
  struct State {
    // The read is in flight.
    bool watching = false;
    bool ended = false;
    // The stream ended first.
    bool called_off = false;
    std::array<char, 1> scrap{};
  };

  void call_off() {
    if (state_->called_off) return;
    state_->called_off = true;
    beast::error_code ignored;
    if (state_->watching) connection_->stream.socket().cancel(ignored);  // no write is in flight here
  }

  const std::shared_ptr<Connection> connection_;
  const std::shared_ptr<State> state_;
};

}  // namespace

asio::awaitable<void> send_stream(std::shared_ptr<Connection> connection, Response response,
                                  const std::atomic<bool>& stopping) {
  auto& stream = connection->stream;
  std::shared_ptr<BodyStream> body = std::move(response.stream);
  bhttp::response<bhttp::empty_body> head{static_cast<bhttp::status>(response.status), 11};
  for (const auto& [name, value] : response.headers.items()) head.insert(name, value);
  head.chunked(true);
  head.keep_alive(false);
  bhttp::response_serializer<bhttp::empty_body> serializer{head};
  stream.expires_after(kReadTimeout);
  auto [head_ec, h] = co_await bhttp::async_write_header(stream, serializer, use_tuple);
  if (head_ec) {
    body->close();
    co_return;
  }
  connection->phase = Phase::streaming;
  connection->body_stream = body;
  if (stopping) body->close();  // the drain began while the handler ran

  auto executor = co_await asio::this_coro::executor;
  auto pending = std::make_shared<StreamWait>();
  auto wake = std::make_shared<asio::steady_timer>(executor);
  auto write = [&stream](std::string_view text) -> asio::awaitable<bool> {
    stream.expires_after(kReadTimeout);
    auto [ec, n] = co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(text)), use_tuple);
    co_return !ec;
  };
  ClientWatch client(connection, wake);
  bool ok = true;
  while (ok && !client.ended()) {
    if (!pending->asked) {
      pending->asked = true;
      body->next([pending, wake, executor](std::optional<std::string> piece) {
        asio::post(executor, [pending, wake, piece = std::move(piece)]() mutable {
          pending->piece = std::move(piece);
          wake->cancel();
        });
      });
    }
    if (!pending->piece) {
      wake->expires_after(body->idle_interval());
      auto [timer_ec] = co_await wake->async_wait(use_tuple);
      if (pending->piece || client.ended()) continue;
      if (!timer_ec) {
        std::optional<std::string> idle = body->on_idle();
        if (!idle) break;
        ok = co_await write(*idle);
      }
      continue;
    }
    std::optional<std::string> piece = std::move(*pending->piece);
    pending->piece.reset();
    pending->asked = false;
    if (!piece) break;
    ok = co_await write(*piece);
  }
  connection->body_stream.reset();
  body->close();
  co_await client.stop(*wake);
  if (ok && !client.ended()) {
    stream.expires_after(kReadTimeout);
    co_await asio::async_write(stream, bhttp::make_chunk_last(), use_tuple);
  }
}

}  // namespace orvane::web::http
