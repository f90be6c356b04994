// One connection's session: its requests read one after another (the head
// checked, the route matched once, its head check run, its body read within
// its place in the ledger), each handed to its route's lane, and every
// answer written and every drain decided in one place. Pulls in Asio: for
// the server's own files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/ip/tcp.hpp>

#include "web/http/admission.h"
#include "web/http/handler_lanes.h"
#include "web/http/router.h"
#include "web/http/server_options.h"

namespace orvane::web::http {

class BodyMemory;
struct Connection;

// What the sessions of one server share; it outlives them.
struct SessionContext {
  SessionContext(Service service, ServerOptions options);
  ~SessionContext();
  SessionContext(const SessionContext&) = delete;
  SessionContext& operator=(const SessionContext&) = delete;

  Service service;
  ServerOptions options;
  std::shared_ptr<admission::Ledger> ledger;
  // The memory of large bodies, four freed ones of the largest kept.
  std::shared_ptr<BodyMemory> body_memory;
  HandlerLanes lanes;
  std::atomic<bool> stopping{false};
  // Connections draining after their last answer, as many as may be open.
  Admission draining;
  std::atomic<std::uint64_t> next_connection{1};
  // The open connections, for a drain to reach them; `closed` is told each
  // time one leaves them.
  std::mutex mutex;
  std::condition_variable closed;
  std::list<std::weak_ptr<Connection>> connections;
};

// Serves a connection admitted with `place`, on its socket's strand.
void serve_connection(boost::asio::ip::tcp::socket socket, Admission::Ticket place, SessionContext& context);
// Answers a connection refused a place 503, drains it and closes it.
void refuse_connection(boost::asio::ip::tcp::socket socket, SessionContext& context);
// From any thread, as a drain begins: reads are cut and event streams end;
// a connection running a handler sends its answer and closes.
void stop_sessions(SessionContext& context);
// From any thread: closes every connection still open.
void close_sessions(SessionContext& context);
// Waits until no connection is open, at most `wait`; true when none is.
bool wait_closed(SessionContext& context, std::chrono::milliseconds wait);

}  // namespace orvane::web::http
