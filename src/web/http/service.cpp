#include "web/http/service.h"

#include <memory>
#include <utility>

#include "web/http/middleware.h"
#include "web/http/oauth/routes.h"
#include "web/http/pages/routes.h"

namespace orvane::web::http {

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
  return with_middleware(Service(RouteOf([shared](const Request& r) { return shared->route_of(r); })),
                         state->config.public_base_url());
}

}  // namespace orvane::web::http
