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

#include "web/http/connection.h"
#include "web/http/reading.h"

namespace orvane::web::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// What send_stream waits on: the stream's next piece and the client's
// side of the socket. Touched on the connection's strand only.
struct StreamWait {
  std::optional<std::optional<std::string>> piece;
  bool asked = false;
  // A read of the client's side is in flight.
  bool watching = false;
  // The client closed its side, or the socket failed.
  bool gone = false;
  // The stream ended first; the watch is being called off.
  bool called_off = false;
  std::array<char, 512> scrap{};
};

// Reads and drops what the client sends while its stream is open, so that
// its close is seen as the socket reports it rather than at the next
// keep-alive write; then wakes the stream's loop.
void watch_client(tcp::socket& socket, std::shared_ptr<StreamWait> wait, std::shared_ptr<asio::steady_timer> wake) {
  wait->watching = true;
  socket.async_read_some(asio::buffer(wait->scrap), [&socket, wait, wake](beast::error_code ec, std::size_t) {
    wait->watching = false;
    if (!ec && !wait->called_off) return watch_client(socket, wait, wake);
    if (!wait->called_off) wait->gone = true;
    wake->cancel();
  });
}

// Ends the watch of the client's side before the socket is used alone again.
asio::awaitable<void> stop_watching(tcp::socket& socket, StreamWait& wait, asio::steady_timer& wake) {
  wait.called_off = true;
  if (!wait.watching) co_return;
  beast::error_code ignored;
  socket.cancel(ignored);  // no write is in flight here
  while (wait.watching) {
    wake.expires_after(kReadTimeout);
    co_await wake.async_wait(use_tuple);
  }
}

}  // namespace

asio::awaitable<void> send_stream(Connection& connection, Response response, const std::atomic<bool>& stopping) {
  auto& stream = connection.stream;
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
  connection.phase = Phase::streaming;
  connection.body_stream = body;
  if (stopping) body->close();  // the drain began while the handler ran

  auto executor = co_await asio::this_coro::executor;
  auto pending = std::make_shared<StreamWait>();
  auto wake = std::make_shared<asio::steady_timer>(executor);
  auto write = [&stream](std::string_view text) -> asio::awaitable<bool> {
    stream.expires_after(kReadTimeout);
    auto [ec, n] = co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(text)), use_tuple);
    co_return !ec;
  };
  watch_client(stream.socket(), pending, wake);
  bool ok = true;
  while (ok && !pending->gone) {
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
      if (pending->piece || pending->gone) continue;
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
  connection.body_stream.reset();
  body->close();
  co_await stop_watching(stream.socket(), *pending, *wake);
  if (ok && !pending->gone) {
    stream.expires_after(kReadTimeout);
    co_await asio::async_write(stream, bhttp::make_chunk_last(), use_tuple);
  }
}

}  // namespace orvane::web::http
