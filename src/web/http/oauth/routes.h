// The authorization server's routes, for the service's router.
#pragma once

#include "web/http/app_state.h"
#include "web/http/router.h"

namespace orvane::web::oauth {

// The two discovery documents, POST /register, POST /token and GET /authorize.
void register_oauth_routes(http::Router& router, const SharedState& state);

}  // namespace orvane::web::oauth
