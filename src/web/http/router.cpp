#include "web/http/router.h"

#include "web/http/middleware.h"
#include "web/http/oauth/routes.h"
#include "web/http/pages/routes.h"

namespace orvane::web::http {

Router& Router::route(std::string_view method, std::string path, Handler handler, Lane lane,
                      std::optional<std::size_t> body_limit) {
  routes_.push_back({std::string(method), std::move(path), std::move(handler), lane, body_limit});
  return *this;
}

Router& Router::route(std::string_view method, std::string path, SharedState state, StateHandler handler, Lane lane,
                      std::optional<std::size_t> body_limit) {
  return route(
      method, std::move(path),
      [state = std::move(state), handler = std::move(handler)](Request& r) { return handler(*state, r); }, lane,
      body_limit);
}

Router& Router::set_lane(std::string_view method, std::string_view path, Lane lane) {
  for (auto& route : routes_)
    if (route.method == method && route.path == path) route.lane = lane;
  return *this;
}

Router& Router::mount(std::string prefix, Handler handler, LaneOf lane) {
  mounts_.push_back({std::move(prefix), std::move(handler), std::move(lane)});
  return *this;
}

const Router::Mount* Router::find_mount(const std::string& path) const {
  for (const auto& mount : mounts_) {
    const auto& p = mount.prefix;
    if (path == p || (path.starts_with(p) && path.size() > p.size() && path[p.size()] == '/')) return &mount;
  }
  return nullptr;
}

Lane Router::lane(const Request& request) const {
  bool known_path = false;
  for (const auto& route : routes_) {
    if (route.path != request.path) continue;
    if (route.method == request.method) return route.lane;
    known_path = true;
  }
  if (known_path) return Lane::io;
  if (const Mount* mount = find_mount(request.path)) return mount->lane ? mount->lane(request) : Lane::blocking;
  return Lane::io;
}

std::optional<std::size_t> Router::body_limit(const Request& request) const {
  for (const auto& route : routes_)
    if (route.path == request.path && route.method == request.method) return route.body_limit;
  return std::nullopt;
}

Router& Router::merge(Router other) {
  for (auto& r : other.routes_) routes_.push_back(std::move(r));
  for (auto& m : other.mounts_) mounts_.push_back(std::move(m));
  return *this;
}

Response Router::dispatch(Request& request) const {
  std::string allow;
  for (const auto& route : routes_) {
    if (route.path != request.path) continue;
    if (route.method == request.method) {
      if (route.body_limit && request.body.size() > *route.body_limit) return body_too_large();
      return route.handler(request);
    }
    if (!allow.empty()) allow += ",";
    allow += route.method;
  }
  if (!allow.empty()) {
    Response response;
    response.status = 405;
    response.headers.add("allow", std::move(allow));
    return response;
  }
  if (const Mount* mount = find_mount(request.path)) return mount->handler(request);
  Response response;
  response.status = 404;
  return response;
}

Response healthz(Request&) { return text_response(200, "ok"); }

Service build_router(SharedState state, Router mcp, Router extra) {
  Router router;
  router.route("GET", "/healthz", healthz, Lane::io);
  // The OAuth endpoints, then the account, second-factor and administration pages.
  oauth::register_oauth_routes(router, state);
  pages::register_page_routes(router, state);
  // The discovery documents are built from the settings alone.
  router.set_lane("GET", "/.well-known/oauth-protected-resource", Lane::io);
  router.set_lane("GET", "/.well-known/oauth-authorization-server", Lane::io);
  router.merge(std::move(mcp));
  router.merge(std::move(extra));
  auto shared = std::make_shared<const Router>(std::move(router));
  return with_middleware(Service([shared](Request& r) { return shared->dispatch(r); },
                                 [shared](const Request& r) { return shared->lane(r); },
                                 [shared](const Request& r) { return shared->body_limit(r); }),
                         state->config.public_base_url());
}

}  // namespace orvane::web::http
