// Routing by exact path and method, plus mounts that take a path and every
// path below it. Handlers are plain functions of the request; they run on
// the server's worker pool, so blocking work (SQLite, Argon2, curl) is fine
// in them. A page plugs in with one line:
//
//   router.route("GET", "/login", state, accounts::login_form);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/http/app_state.h"
#include "web/http/message.h"

namespace orvane::web::http {

using Handler = std::function<Response(Request&)>;
using StateHandler = std::function<Response(const AppState&, Request&)>;
// A whole request pipeline: a router with its middleware.
using Service = std::function<Response(Request&)>;
// A middleware: the request and the rest of the chain.
using Next = std::function<Response(Request&)>;

class Router {
 public:
  Router& route(std::string_view method, std::string path, Handler handler);
  // The handler with the shared state attached.
  Router& route(std::string_view method, std::string path, SharedState state, StateHandler handler);
  // `prefix` itself and every path "prefix/..." reach `handler`, whatever the method.
  Router& mount(std::string prefix, Handler handler);
  // Adds every route and mount of `other`; paths must not overlap.
  Router& merge(Router other);

  // 404 with an empty body for an unknown path; 405 with an Allow header
  // naming the routed methods for a known path and another method.
  Response dispatch(Request& request) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  struct Mount {
    std::string prefix;
    Handler handler;
  };
  std::vector<Route> routes_;
  std::vector<Mount> mounts_;
};

// GET /healthz: 200 "ok".
Response healthz(Request& request);

// The complete service: the web package's routes with the state attached,
// merged with `mcp` and then `extra`, wrapped in the request middleware.
Service build_router(SharedState state, Router mcp, Router extra);

}  // namespace orvane::web::http
