/*
 * Binds the paths advertised in the discovery documents to their handlers; a path renamed here
 * must be renamed there too.
 */
#include "web/http/oauth/routes.h"

#include "web/http/oauth/authorize.h"
#include "web/http/oauth/metadata.h"
#include "web/http/oauth/register.h"
#include "web/http/oauth/token.h"

namespace orvane::web::oauth {

void register_oauth_routes(http::Router& router, const SharedState& state) {
  router.route("GET", "/.well-known/oauth-protected-resource", state, protected_resource_metadata);
  router.route("GET", "/.well-known/oauth-authorization-server", state, authorization_server_metadata);
  // The body bound is set here because neither post_register nor its decoder checks the size.
  router.route("POST", "/register", state, post_register, http::Lane::blocking, kMaxRegisterBodyBytes);
  router.route("POST", "/token", state, post_token);
  router.route("GET", "/authorize", state, get_authorize);
}

}  // namespace orvane::web::oauth
