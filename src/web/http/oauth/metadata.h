// The two discovery documents: the protected resource metadata that the
// bearer challenge of /mcp points to, and the authorization server metadata.
// Both are built from the configured public base URL alone.
#pragma once

#include "web/http/app_state.h"
#include "web/http/message.h"

namespace orvane::web::oauth {

// GET /.well-known/oauth-protected-resource
http::Response protected_resource_metadata(const AppState& state, http::Request& request);
// GET /.well-known/oauth-authorization-server
http::Response authorization_server_metadata(const AppState& state, http::Request& request);

}  // namespace orvane::web::oauth
