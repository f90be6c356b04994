// The complete service of `mcp serve`: the routes of the web package (the
// health check, OAuth, the pages) with `/mcp` and any others, behind the
// request middleware. Above the router and the rooms that register routes
// on it.
#pragma once

#include "web/http/app_state.h"
#include "web/http/router.h"

namespace orvane::web::http {

// The web package's routes with the state attached, merged with `mcp` and
// then `extra`, wrapped in the request middleware.
Service build_router(SharedState state, Router mcp, Router extra);

}  // namespace orvane::web::http
