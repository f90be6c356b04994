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

// A check of a request's head that runs before any of its body is read, on
// the lane `lane` picks for it (a lookup in SQLite is not for the I/O
// thread). A refusal is the request's answer and its body is never read;
// otherwise the check may note in the request what it found (its caller)
// for the handler.
struct HeadCheck {
  std::function<std::optional<Response>(Request&)> check;
  LaneOf lane;
};

// Password hashing a route does once its body is read and before its
// handler, on the hashing pool within that pool's bound, noting the hash in
// the request (Request::password_hash); the handler then runs on its own
// lane. What the handler waits for afterwards (its turn to write) holds no
// hashing thread and no place in the hashing pool's bound.
using HashStep = std::function<void(Request&)>;
using StateHashStep = std::function<void(const AppState&, Request&)>;

// What a request reaches, matched once from its head: its handler, the lane
// the handler runs on, its own body limit (nothing: the server's), its head
// check and its hash step. A request whose body was too large runs on the I/O thread
// whatever its lane: the service answers it 413 without its handler.
struct Routed {
  Handler handler;
  Lane lane = Lane::blocking;
  std::optional<std::size_t> body_limit;
  std::optional<HeadCheck> head_check;
  HashStep hash_first;
};
using RouteOf = std::function<Routed(const Request&)>;

// A whole request pipeline (a router with its middleware), each request's
// route matched once. A plain function runs every request on the worker
// pool under the server's body limit.
class Service {
 public:
  Service() = default;
  template <class F>
    requires std::is_invocable_r_v<Response, F&, Request&> && (!std::is_same_v<std::decay_t<F>, Service>)
  Service(F handle)
      : route_([handler = Handler(std::move(handle))](const Request&) {
          return Routed{handler, Lane::blocking, std::nullopt, std::nullopt, {}};
        }) {}
  explicit Service(RouteOf route) : route_(std::move(route)) {}

  Routed route(const Request& request) const { return route_(request); }
  // Each of these matches the route again: for tests.
  Response operator()(Request& request) const { return route(request).handler(request); }
  Lane lane(const Request& request) const { return route(request).lane; }
  std::optional<HeadCheck> head_check(const Request& request) const { return route(request).head_check; }
  explicit operator bool() const { return static_cast<bool>(route_); }

 private:
  RouteOf route_;
};

class Router {
 public:
  // `body_limit`, below the server's, is applied by the server as it reads
  // the body: a longer declared length is answered 413 before any of it is
  // read, a longer chunked body once it passes the limit.
  Router& route(std::string_view method, std::string path, Handler handler, Lane lane = Lane::blocking,
                std::optional<std::size_t> body_limit = std::nullopt);
  // The handler with the shared state attached.
  Router& route(std::string_view method, std::string path, SharedState state, StateHandler handler,
                Lane lane = Lane::blocking, std::optional<std::size_t> body_limit = std::nullopt);
  // A route whose handler runs on the worker pool once `step` hashed on the
  // hashing pool (HashStep).
  Router& route_hashing_first(std::string_view method, std::string path, SharedState state, StateHashStep step,
                              StateHandler handler);
  // Moves a registered route to another lane.
  Router& set_lane(std::string_view method, std::string_view path, Lane lane);
  // `prefix` itself and every path "prefix/..." reach `handler`, whatever the
  // method, on the lane `lane` picks for the request, once `check` (if any)
  // passed their head.
  Router& mount(std::string prefix, Handler handler, LaneOf lane = {}, std::optional<HeadCheck> check = {});
  // Adds every route and mount of `other`; paths must not overlap.
  Router& merge(Router other);

  // The route or mount `request` reaches, with its lane, body limit and
  // head check; else 404 with an empty body for an unknown path, or 405
  // with an Allow header naming the routed methods for a known path and
  // another method, both on the I/O thread.
  Routed route_of(const Request& request) const;
  Response dispatch(Request& request) const { return route_of(request).handler(request); }

 private:
  struct Route {
    std::string method;
    Handler handler;
    Lane lane = Lane::blocking;
    std::optional<std::size_t> body_limit;
    HashStep hash_first;
  };
  struct Mount {
    std::string prefix;
    Handler handler;
    LaneOf lane;
    std::optional<HeadCheck> check;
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

}  // namespace orvane::web::http
