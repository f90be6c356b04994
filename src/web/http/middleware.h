// The request middleware of the hosted service, outermost first: the request
// logger, the body limit, CORS, the cache marks, the page guard.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/http/router.h"

namespace orvane::web::http {

inline constexpr std::size_t kBodyLimit = 4'194'304;

// The next request id; the first request of the process gets 1.
extern std::atomic<std::uint64_t> REQUEST_SEQ;

// Logs each request in an "http_request" span with "handled request", its
// status and latency; debug level for /healthz, info otherwise.
Response trace_requests(Request& request, const Next& next);

// 413 for a request whose body the server stopped reading at kBodyLimit or
// its route's own limit.
Response limit_body(Request& request, const Next& next);

// The plain-text 413 of a body over `limit` (kBodyLimit or a route's own),
// naming it.
Response body_too_large(std::size_t limit);

// Any origin; preflights (OPTIONS) are answered here with 200.
Response cors(Request& request, const Next& next);

// Marks an answer not to be stored (forbid_storing) when it sets a cookie or
// answers a browser that sent the session cookie: what a signed-in or
// signing-in browser is shown (a session, an authorization code, a page of
// its own) is that person's alone.
Response keep_private(Request& request, const Next& next);

// Whether the request changes state through the pages (a form POST of the
// sign-in, second-factor, account, administration or instance pages).
bool is_page_form_post(const Request& request);

// A page form sent from another site is refused with 403: its Origin must be
// `public_origin`, or without Origin its Sec-Fetch-Site must be same-origin or
// none, or both must be absent (a client that is not a browser). The body of
// every page form is wiped once answered, as it may hold a password. Every
// HTML answer forbids being framed.
Response guard_pages(Request& request, const Next& next, std::string_view public_origin);

// The layers around `inner`, in the order a request passes them, for its
// handler and for the refusal of its head check alike; `public_base_url`
// gives the origin that page forms must come from.
Service with_middleware(Service inner, std::string_view public_base_url);

}  // namespace orvane::web::http
