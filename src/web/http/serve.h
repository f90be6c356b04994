// The serve loop of the hosted service: bind, start the sweep, serve until
// told to stop, drain, stop the sweep.
#pragma once

#include <chrono>
#include <functional>

#include "base/error.h"
#include "web/http/app_state.h"
#include "web/http/router.h"
#include "web/http/server.h"

namespace orvane::web::http {

// Blocks until the service must stop (for example until Ctrl-C).
using ShutdownSignal = std::function<void()>;

struct ServeOptions {
  ServerOptions server;
  std::chrono::milliseconds sweep_period = std::chrono::hours(1);
  // Called once the listener is bound, with its port (tests bind port 0).
  std::function<void(std::uint16_t)> on_bound;
};

// Binds the state's bind address ("binding HTTP listener on {}" on failure,
// before the sweep starts), logs "serving MCP web service over HTTP" with the
// address bound, serves `service` until `shutdown` returns, then drains
// (HttpServer::shutdown).
Status serve(const SharedState& state, Service service, const ShutdownSignal& shutdown, ServeOptions options = {});

}  // namespace orvane::web::http
