/*
 * Keeps a table of exact paths and a list of prefix mounts, and turns a request's head into the
 * handler, lane, limits and checks to run it with. The registering methods fill the two containers
 * and return the router for chaining; match only reads them, and route_of copies what it found
 * into a Routed.
 */
#include "web/http/router.h"

namespace orvane::web::http {

Router& Router::route(std::string_view method, std::string path, Handler handler, Lane lane,
                      std::optional<std::size_t> body_limit) {
  routes_[std::move(path)].push_back({std::string(method), std::move(handler), lane, body_limit, {}});
  return *this;
}

Router& Router::route(std::string_view method, std::string path, SharedState state, StateHandler handler, Lane lane,
                      std::optional<std::size_t> body_limit) {
  return route(
      method, std::move(path),
      [state = std::move(state), handler = std::move(handler)](Request& r) { return handler(*state, r); }, lane,
      body_limit);
}

Router& Router::route_hashing_first(std::string_view method, std::string path, SharedState state,
                                    StateHashStep step, StateHandler handler) {
  route(method, path, state, std::move(handler));
  // route has just appended this entry, so back() is it. That call must copy path and state, not
  // move them, since both are used again here.
  routes_[path].back().hash_first = [state = std::move(state), step = std::move(step)](Request& r) {
    step(*state, r);
  };
  return *this;
}

Router& Router::set_lane(std::string_view method, std::string_view path, Lane lane) {
  if (auto routes = routes_.find(path); routes != routes_.end())
    for (auto& route : routes->second)
      if (route.method == method) route.lane = lane;
  return *this;
}

Router& Router::mount(std::string prefix, Handler handler, LaneOf lane, std::optional<HeadCheck> check) {
  mounts_.push_back({std::move(prefix), std::move(handler), std::move(lane), std::move(check)});
  return *this;
}

// Appended entries come after the present ones, and match takes the first that fits, so order
// decides between equals.
Router& Router::merge(Router other) {
  for (auto& [path, routes] : other.routes_)
    for (auto& route : routes) routes_[path].push_back(std::move(route));
  for (auto& m : other.mounts_) mounts_.push_back(std::move(m));
  return *this;
}

// Exact paths come before mounts: a path in the table never falls through to a mount, even when
// its method is not routed. With GET and POST routed, a DELETE leaves allow as "GET,POST".
Router::Match Router::match(const Request& request) const {
  Match match;
  if (auto routes = routes_.find(request.path); routes != routes_.end()) {
    for (const auto& route : routes->second) {
      if (route.method == request.method) return {.route = &route};
      if (!match.allow.empty()) match.allow += ",";
      match.allow += route.method;
    }
    return match;
  }
  const std::string& path = request.path;
  for (const auto& mount : mounts_) {
    const auto& p = mount.prefix;
    // The "/" test keeps to whole segments: prefix "/a" takes "/a" and "/a/b" but not "/ab".
    if (path == p || (path.starts_with(p) && path.size() > p.size() && path[p.size()] == '/')) return {.mount = &mount};
  }
  return match;
}

Routed Router::route_of(const Request& request) const {
  const Match found = match(request);
  if (found.route)
    return {found.route->handler, found.route->lane, found.route->body_limit, std::nullopt, found.route->hash_first};
  // A mount may have no lane function, and calling an empty std::function throws, hence the
  // fallback to blocking.
  if (found.mount)
    return {found.mount->handler, found.mount->lane ? found.mount->lane(request) : Lane::blocking, std::nullopt,
            found.mount->check, {}};
  // Captures allow by copy because the handler outlives found.
  auto unrouted = [allow = found.allow](Request&) {
    Response response;
    response.status = allow.empty() ? 404 : 405;
    if (!allow.empty()) response.headers.add("allow", allow);
    return response;
  };
  return {unrouted, Lane::io, std::nullopt, std::nullopt, {}};
}

Response healthz(Request&) { return text_response(200, "ok"); }

}  // namespace orvane::web::http
