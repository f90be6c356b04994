// Routing by exact path and method, plus mounts that take a path and every
// path below it. Handlers are plain functions of the request; unless their
// route says otherwise they run on the server's bounded worker pool, so
// blocking work (SQLite) is fine in them; a page that hashes passwords
// names Lane::hashing. A page plugs in with one
// line:
//
//   router.route("GET", "/login", state, pages::login_form);
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "web/http/app_state.h"
#include "web/http/message.h"

namespace orvane::web::http {

using Handler = std::function<Response(Request&)>;
using StateHandler = std::function<Response(const AppState&, Request&)>;
// A middleware: the request and the rest of the chain.
using Next = std::function<Response(Request&)>;

// Where the server runs a request's handling: on the I/O thread (no
// database, no password hashing, no tool call: nothing that waits), on the
// bounded worker pool (SQLite), on the small password-hashing pool (pages
// that run Argon2, which refuses work past a short queue so that a flood of
// guesses cannot hold the other pages' workers), or through the tool runner
// that the server's owner supplies (requests that make tool calls).
enum class Lane { io, blocking, hashing, tool };
using LaneOf = std::function<Lane(const Request&)>;
// A request's own body limit, judged from its head; nothing: the server's.
using BodyLimitOf = std::function<std::optional<std::size_t>(const Request&)>;

// A whole request pipeline (a router with its middleware), the lane of each
// request and the body limit of those that have their own. A plain function
// runs every request on the worker pool under the server's body limit.
class Service {
 public:
  Service() = default;
  template <class F>
    requires std::is_invocable_r_v<Response, F&, Request&> && (!std::is_same_v<std::decay_t<F>, Service>)
  Service(F handle) : handle_(std::move(handle)) {}
  Service(Handler handle, LaneOf lane, BodyLimitOf body_limit = {})
      : handle_(std::move(handle)), lane_(std::move(lane)), body_limit_(std::move(body_limit)) {}

  Response operator()(Request& request) const { return handle_(request); }
  Lane lane(const Request& request) const { return lane_ ? lane_(request) : Lane::blocking; }
  std::optional<std::size_t> body_limit(const Request& request) const {
    return body_limit_ ? body_limit_(request) : std::nullopt;
  }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  Handler handle_;
  LaneOf lane_;
  BodyLimitOf body_limit_;
};

class Router {
 public:
  // `body_limit`, below the server's, refuses a longer body with 413; the
  // server refuses a longer declared length before reading any of the body.
  Router& route(std::string_view method, std::string path, Handler handler, Lane lane = Lane::blocking,
                std::optional<std::size_t> body_limit = std::nullopt);
  // The handler with the shared state attached.
  Router& route(std::string_view method, std::string path, SharedState state, StateHandler handler,
                Lane lane = Lane::blocking, std::optional<std::size_t> body_limit = std::nullopt);
  // Moves a registered route to another lane.
  Router& set_lane(std::string_view method, std::string_view path, Lane lane);
  // `prefix` itself and every path "prefix/..." reach `handler`, whatever the
  // method, on the lane `lane` picks for the request.
  Router& mount(std::string prefix, Handler handler, LaneOf lane = {});
  // Adds every route and mount of `other`; paths must not overlap.
  Router& merge(Router other);

  // 404 with an empty body for an unknown path; 405 with an Allow header
  // naming the routed methods for a known path and another method; 413 for
  // a body over its route's limit.
  Response dispatch(Request& request) const;
  // The lane `dispatch` needs for `request`: the route's or mount's, and the
  // I/O thread for the 404 and 405 answers.
  Lane lane(const Request& request) const;
  // The body limit of the route `request` reaches, if it has one.
  std::optional<std::size_t> body_limit(const Request& request) const;

 private:
  struct Route {
    std::string method;
    Handler handler;
    Lane lane = Lane::blocking;
    std::optional<std::size_t> body_limit;
  };
  struct Mount {
    std::string prefix;
    Handler handler;
    LaneOf lane;
  };
  // What a request reaches: its route, else its mount, else neither, with
  // the methods its path routes (405) or none (404).
  struct Match {
    const Route* route = nullptr;
    const Mount* mount = nullptr;
    std::string allow{};
  };
  Match match(const Request& request) const;
  // The routes of each path, in the order they were added.
  std::map<std::string, std::vector<Route>, std::less<>> routes_;
  std::vector<Mount> mounts_;
};

// GET /healthz: 200 "ok".
Response healthz(Request& request);

// The complete service: the web package's routes with the state attached,
// merged with `mcp` and then `extra`, wrapped in the request middleware.
Service build_router(SharedState state, Router mcp, Router extra);

}  // namespace orvane::web::http
