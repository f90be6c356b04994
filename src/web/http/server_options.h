// How the HTTP server of the hosted service runs: its threads, its limits
// and its bounds. Apart from server.h, for the sessions it runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "web/http/admission.h"
#include "web/http/middleware.h"

namespace orvane::web::http {

class ToolLane;

struct ServerOptions {
  std::size_t io_threads = 0;  // 0: one per core
  std::size_t workers = 0;     // 0: twice the cores, at least 4 and at most 16
  // Lane::hashing: this many threads (0: one per core) and at most this many
  // requests waiting for one; past that, 503 with Retry-After.
  std::size_t hashing_threads = 0;
  std::size_t hashing_queue = 0;  // 0: as many as the threads
  std::size_t body_limit = kBodyLimit;
  // The service's bounds. Of them the server keeps the open connections
  // (past them 503 and the connection closed), the read buffers of those
  // reading a request with what their heads build, and the memory of the
  // request bodies being received, counted as it is handed to them whatever
  // their framing until the handler takes the body or returns. Those bytes
  // are shared fairly by their holders: the account whose caller the
  // request's head check found, otherwise the connection. A head or body
  // refused as it arrives is answered at once with Retry-After (429 when
  // the holder's own part is refused, for a body an account's, else 503)
  // and its connection closed.
  admission::Settings admission;
  // Where what the connections hold is counted, shared with the transport;
  // null: a ledger of the server's own under `admission`.
  std::shared_ptr<admission::Ledger> ledger;
  // How long a shutdown waits for requests in flight before cutting them.
  std::chrono::milliseconds drain_grace = std::chrono::seconds(10);
  // Then the tool lane's calls are cut, and their answers (that the server
  // stopped) get this long to be written before what is left is closed.
  std::chrono::milliseconds cut_grace = std::chrono::seconds(2);
  // A response's write fails once none of its bytes has been taken by the
  // client's side for this long: a client that reads nothing is let go, one
  // that reads slowly gets its answer whole. Not an event stream's: each of
  // its writes (the head, a piece, the last chunk) must end within
  // kReadTimeout (reading.h).
  std::chrono::milliseconds write_stall = std::chrono::seconds(60);
  // How long a connection past its last answer drains what its client still
  // sends before it closes: after a refusal of the server's own, and after
  // an answer that left its request's body unread.
  std::chrono::milliseconds refusal_drain = std::chrono::seconds(1);
  std::chrono::milliseconds unread_body_drain = std::chrono::seconds(2);
  // Runs the requests of Lane::tool; without one they run on the worker pool.
  std::shared_ptr<const ToolLane> tool_lane;
};

}  // namespace orvane::web::http
