// The serve loop of the hosted service: bind, start the sweep, serve until
// told to stop, drain, stop the sweep.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "web/http/app_state.h"
#include "web/http/router.h"
#include "web/http/server.h"

namespace orvane::web::http {

// Tells the service what asked it to stop ("SIGTERM"), each time it is asked.
using StopRequest = std::function<void(std::string_view what)>;

// Where the requests to stop come from: called once the listener is bound,
// before a connection is taken, it hands each request to `stop` (from a
// thread of its own) until the handle it returns is dropped, once the
// service has stopped. The first request drains the service; a further one
// cuts the calls in progress at once.
using ShutdownSignal = std::function<std::shared_ptr<void>(StopRequest stop)>;

// SIGTERM, Ctrl-C (SIGINT) and SIGHUP; from the end of serving until the
// process ends they are dropped, so that none kills it as it finishes.
ShutdownSignal stop_signals();

// One request to stop, once `wait` returns (on a thread of its own): for a
// service stopped by its owner rather than by a signal.
ShutdownSignal stop_after(std::function<void()> wait);

struct ServeOptions {
  ServerOptions server;
  std::chrono::milliseconds sweep_period = std::chrono::hours(1);
  // Called once the listener is bound, with its port (tests bind port 0).
  std::function<void(std::uint16_t)> on_bound;
};

// Binds the state's bind address ("binding HTTP listener on {}" on failure,
// before the sweep starts), logs "serving MCP web service over HTTP" with the
// address bound, serves `service` until `shutdown` (none: stop_signals())
// asks it to stop, then
// drains (HttpServer::shutdown), cut short by a second request. The request
// to stop is logged with what is in progress, a second one too, and the end.
Status serve(const SharedState& state, Service service, const ShutdownSignal& shutdown, ServeOptions options = {});

}  // namespace orvane::web::http
