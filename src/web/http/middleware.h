// The request middleware of the hosted service, outermost first: the request
// logger, the body limit, CORS.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "web/http/router.h"

namespace orvane::web::http {

inline constexpr std::size_t kBodyLimit = 4'194'304;

// The next request id; the first request of the process gets 1.
extern std::atomic<std::uint64_t> REQUEST_SEQ;

// Logs each request in an "http_request" span with "handled request", its
// status and latency; debug level for /healthz, info otherwise.
Response trace_requests(Request& request, const Next& next);

// 413 for a request whose body the server stopped reading at kBodyLimit.
Response limit_body(Request& request, const Next& next);

// Any origin; preflights (OPTIONS) are answered here with 200.
Response cors(Request& request, const Next& next);

// The layers around `inner`, in the order a request passes them.
Service with_middleware(Service inner);

}  // namespace orvane::web::http
