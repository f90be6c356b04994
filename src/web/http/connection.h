// One admitted connection as its session, its event stream and a drain see
// it. Pulls in Beast: for the server's own files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "web/http/admission.h"
#include "web/http/message.h"

namespace orvane::web::http {

// What a connection is doing; a drain closes it at once unless a handler runs
// or a response is on its way.
enum class Phase { reading, handling, writing, streaming };

struct Connection {
  Connection(boost::asio::ip::tcp::socket socket, std::uint64_t id, Admission::Ticket place,
             std::function<void()> on_closed)
      : stream(std::move(socket)), id(id), place(std::move(place)), on_closed(std::move(on_closed)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { leave(); }
  // Gives its place among the open connections back, once.
  void leave() {
    if (counted.exchange(false)) {
      place.reset();
      on_closed();
    }
  }
  boost::beast::tcp_stream stream;
  // The holder of its bodies' places when no account is known.
  const std::uint64_t id;
  // Among the open connections; no longer once it only drains after its last answer.
  std::optional<Admission::Ticket> place;
  std::function<void()> on_closed;
  std::atomic<bool> counted{true};
  // Touched on the connection's strand only.
  Phase phase = Phase::reading;
  std::shared_ptr<BodyStream> body_stream;
};

}  // namespace orvane::web::http
