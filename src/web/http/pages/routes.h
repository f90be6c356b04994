// The account, second-factor and administration pages, for the service's
// router. The instance pages come separately (pages::instance::routes).
#pragma once

#include "web/http/app_state.h"
#include "web/http/router.h"

namespace orvane::web::pages {

void register_page_routes(http::Router& router, const SharedState& state);

}  // namespace orvane::web::pages
