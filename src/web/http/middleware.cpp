#include "web/http/middleware.h"

#include <chrono>
#include <memory>

#include "base/log.h"

namespace orvane::web::http {
namespace {
constexpr std::string_view kTarget = "orvane_web::web";
}

std::atomic<std::uint64_t> REQUEST_SEQ{1};

Response trace_requests(Request& request, const Next& next) {
  const std::uint64_t id = REQUEST_SEQ.fetch_add(1);
  const log::Level level = request.path == "/healthz" ? log::Level::Debug : log::Level::Info;
  auto span = log::Span::open(level, kTarget, "http_request",
                              {{"request_id", id}, {"method", request.method}, {"path", request.path}});
  auto entered = span.enter();
  const auto start = std::chrono::steady_clock::now();
  Response response = next(request);
  const auto latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  log::event(level, kTarget, "handled request",
             {{"status", static_cast<std::uint64_t>(response.status)},
              {"latency_ms", static_cast<std::uint64_t>(latency)}});
  return response;
}

Response limit_body(Request& request, const Next& next) {
  if (request.body_too_large) return text_response(413, "Failed to buffer the request body: length limit exceeded");
  return next(request);
}

Response cors(Request& request, const Next& next) {
  if (request.method == "OPTIONS") {
    Response response;
    response.status = 200;
    response.headers.add("access-control-allow-origin", "*");
    response.headers.add("access-control-allow-methods", "GET,POST,OPTIONS");
    response.headers.add("access-control-allow-headers", "authorization,content-type");
    response.headers.add("vary", "origin, access-control-request-method, access-control-request-headers");
    return response;
  }
  Response response = next(request);
  response.headers.set("access-control-allow-origin", "*");
  return response;
}

Service with_middleware(Service inner) {
  auto shared = std::make_shared<const Service>(std::move(inner));
  Next rest = [shared](Request& r) { return (*shared)(r); };
  auto with_cors = [rest](Request& r) { return cors(r, rest); };
  auto with_limit = [with_cors](Request& r) { return limit_body(r, with_cors); };
  // Preflights and oversized bodies are answered by the layers themselves.
  auto lane = [shared](const Request& r) {
    return r.method == "OPTIONS" || r.body_too_large ? Lane::io : shared->lane(r);
  };
  return Service([with_limit](Request& r) { return trace_requests(r, with_limit); }, lane);
}

}  // namespace orvane::web::http
