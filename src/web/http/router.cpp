#include "web/http/router.h"

#include "web/http/middleware.h"
#include "web/http/oauth/routes.h"
#include "web/http/pages/routes.h"

namespace orvane::web::http {

Router& Router::route(std::string_view method, std::string path, Handler handler) {
  routes_.push_back({std::string(method), std::move(path), std::move(handler)});
  return *this;
}

Router& Router::route(std::string_view method, std::string path, SharedState state, StateHandler handler) {
  return route(method, std::move(path),
               [state = std::move(state), handler = std::move(handler)](Request& r) { return handler(*state, r); });
}

Router& Router::mount(std::string prefix, Handler handler) {
  mounts_.push_back({std::move(prefix), std::move(handler)});
  return *this;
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
    if (route.method == request.method) return route.handler(request);
    if (!allow.empty()) allow += ",";
    allow += route.method;
  }
  if (!allow.empty()) {
    Response response;
    response.status = 405;
    response.headers.add("allow", std::move(allow));
    return response;
  }
  for (const auto& mount : mounts_) {
    const auto& p = mount.prefix;
    if (request.path == p || (request.path.starts_with(p) && request.path.size() > p.size() && request.path[p.size()] == '/'))
      return mount.handler(request);
  }
  Response response;
  response.status = 404;
  return response;
}

Response healthz(Request&) { return text_response(200, "ok"); }

Service build_router(SharedState state, Router mcp, Router extra) {
  Router router;
  router.route("GET", "/healthz", healthz);
  // The OAuth endpoints and the account, second-factor and administration
  // pages register here, one line each, in this order:
  //   router.route("GET", "/.well-known/oauth-protected-resource", state, oauth_as::protected_resource_metadata);
  //   router.route("POST", "/token", state, oauth_as::token);
  //   router.route("GET", "/login", state, accounts::login_form);
  oauth_as::register_oauth_routes(router, state);
  accounts::register_page_routes(router, state);
  router.merge(std::move(mcp));
  router.merge(std::move(extra));
  return with_middleware([router = std::make_shared<const Router>(std::move(router))](Request& r) {
    return router->dispatch(r);
  }, state->config.public_base_url());
}

}  // namespace orvane::web::http
