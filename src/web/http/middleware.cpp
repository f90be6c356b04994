/*
 * Wraps a routed service in layers that each take the request and a Next, and either answer
 * themselves or call inward and adjust the response on the way out. with_middleware builds the
 * chain once and shares it among requests; its route function then wraps both the handler and the
 * head check of each route, so early refusals are logged and marked like other answers. The order
 * matters: an oversized body is turned away before the page guard or the handler sees it, yet
 * still gets a log line. The request id counter is the one piece of state that changes between
 * requests.
 */
#include "web/http/middleware.h"

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "base/log.h"
#include "base/media_type.h"
#include "base/url.h"
#include "web/http/responses.h"
#include "web/http/templates.h"

namespace orvane::web::http {
namespace {
constexpr std::string_view kTarget = "orvane_web::web";

// `path` is `prefix` or lies below it.
bool at_or_below(std::string_view path, std::string_view prefix) {
  // The character after the prefix must be a slash, so for "/admin" the path "/admin/users"
  // matches and "/administrator" does not.
  return path == prefix || (path.starts_with(prefix) && path.size() > prefix.size() && path[prefix.size()] == '/');
}

bool sent_by_this_site(const Request& request, std::string_view public_origin) {
  // Origin, when present, decides alone and Sec-Fetch-Site is not consulted. With an empty
  // public_origin, a form that carries an Origin is refused, even one from this site.
  if (auto origin = request.headers.get("origin")) return !public_origin.empty() && *origin == public_origin;
  auto fetch_site = request.headers.get("sec-fetch-site");
  return !fetch_site || *fetch_site == "same-origin" || *fetch_site == "none";
}

void forbid_framing(Response& response) {
  auto type = response.headers.get("content-type");
  // Compares the media type without its parameters, so "text/html; charset=utf-8" counts as HTML.
  // Answers of other types, or with none, are left as they are.
  if (!type || media_type::essence(*type) != "text/html") return;
  response.headers.set("x-frame-options", "DENY");
  response.headers.set("content-security-policy", "frame-ancestors 'none'");
}

}  // namespace

std::atomic<std::uint64_t> REQUEST_SEQ{1};

Response trace_requests(Request& request, const Next& next) {
  const std::uint64_t id = REQUEST_SEQ.fetch_add(1);
  const log::Level level = request.path == "/healthz" ? log::Level::Debug : log::Level::Info;
  auto span = log::Span::open(level, kTarget, "http_request",
                              {{"request_id", id}, {"method", request.method}, {"path", request.path}});
  // Entered before next runs, so that what the inner layers and the handler log on this thread
  // falls inside the request's span.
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

Response body_too_large(std::size_t limit) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;
  // MiB is tried first, since each whole MiB is also a whole number of KiB. A limit of 4194304
  // reads "4 MiB, 4194304 bytes", 1572864 reads "1536 KiB, 1572864 bytes", and 1500 fits neither
  // unit and reads just "1500 bytes".
  const std::string size = limit >= kMiB && limit % kMiB == 0   ? fmt::format("{} MiB, ", limit / kMiB)
                           : limit >= kKiB && limit % kKiB == 0 ? fmt::format("{} KiB, ", limit / kKiB)
                                                                : std::string();
  return text_response(413, fmt::format("Content Too Large: the request body is larger than the service reads of one "
                                        "request here (at most {}{} bytes); send a smaller one",
                                        size, limit));
}

Response limit_body(Request& request, const Next& next) {
  // A body_limit of 0 means the request carries no limit of its own, so the message names
  // kBodyLimit.
  if (request.body_too_large) return body_too_large(request.body_limit ? request.body_limit : kBodyLimit);
  return next(request);
}

Response cors(Request& request, const Next& next) {
  // Each OPTIONS request ends here, whatever its path, so neither the inner layers nor the handler
  // see it.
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
  // set rather than add: browsers reject an answer that carries this header twice, as it would if
  // the handler had also sent one.
  response.headers.set("access-control-allow-origin", "*");
  return response;
}

Response keep_private(Request& request, const Next& next) {
  // Read before next, because the inner layers get the request as mutable. The cookie's presence
  // is enough; whether its session is still valid is not checked, so the answer to an expired one
  // is marked too.
  const bool from_session = oauth::cookie_value(request.headers, oauth::kSessionCookie).has_value();
  Response response = next(request);
  if (from_session || response.headers.get("set-cookie")) return forbid_storing(std::move(response));
  return response;
}

bool is_page_form_post(const Request& request) {
  if (request.method != "POST") return false;
  const std::string_view path = request.path;
  if (path == "/signup" || path == "/login" || path == "/logout") return true;
  for (std::string_view prefix : {"/totp", "/account", "/admin", "/instance"})
    if (at_or_below(path, prefix)) return true;
  return false;
}

Response guard_pages(Request& request, const Next& next, std::string_view public_origin) {
  // Other requests skip the origin check and keep their body, but their HTML answers still forbid
  // framing.
  if (!is_page_form_post(request)) {
    Response response = next(request);
    forbid_framing(response);
    return response;
  }
  Response response;
  if (sent_by_this_site(request, public_origin)) {
    response = next(request);
  } else {
    log::warn(kTarget, "page form from another site refused", {{"path", request.path}});
    response = templates::error_page(
        403, "This form was sent from another site, so it was refused. Open the page on this service and try again.");
  }
  // Both branches arrive here, so a refused form's body is wiped as well as a handled one's.
  request.body.wipe();
  forbid_framing(response);
  return response;
}

Service with_middleware(Service inner, std::string_view public_base_url) {
  auto shared = std::make_shared<const Service>(std::move(inner));
  auto parsed = url::parse(public_base_url);
  // A base URL that does not parse or has no host gives an empty origin, which makes
  // sent_by_this_site refuse forms that send an Origin header.
  std::string origin = parsed && !parsed->host.empty() ? parsed->origin() : std::string();
  // The layers around `innermost`: the handler, or a head check's refusal,
  // which is answered as any other answer is.
  auto layers = [origin = std::move(origin)](Request& request, const Next& innermost) {
    // Built from the inside out, each lambda calling the one before it. They capture locals by
    // reference, which holds because trace_requests returns before these go out of scope.
    auto with_guard = [&](Request& r) { return guard_pages(r, innermost, origin); };
    auto with_marks = [&](Request& r) { return keep_private(r, with_guard); };
    auto with_cors = [&](Request& r) { return cors(r, with_marks); };
    auto with_limit = [&](Request& r) { return limit_body(r, with_cors); };
    return trace_requests(request, with_limit);
  };
  // Shared: each request's handler holds a pointer to the layers, not a copy.
  auto layered = std::make_shared<const decltype(layers)>(std::move(layers));
  // Captures shared pointers, so the inner service and the layers live as long as this route
  // function; the handlers it returns keep the layers alive themselves.
  auto route = [shared, layered](const Request& r) {
    Routed inner = shared->route(r);
    Routed outer{[layered, handler = std::move(inner.handler)](Request& r) { return (*layered)(r, handler); },
                 inner.lane, inner.body_limit, std::nullopt, std::move(inner.hash_first)};
    // A preflight is answered by cors from its head: its body is never read.
    if (r.method == "OPTIONS") {
      // Replaces the route's lane and its own head check, if any: a preflight carries no
      // credentials, so a check for a caller would turn it away. The layered handler always yields
      // a response here, which ends the request at its head.
      outer.lane = Lane::io;
      auto preflight = [handler = outer.handler](Request& r) -> std::optional<Response> { return handler(r); };
      outer.head_check = HeadCheck{std::move(preflight), [](const Request&) { return Lane::io; }};
    } else if (inner.head_check) {
      auto check = [layered, check = std::move(inner.head_check->check)](Request& r) -> std::optional<Response> {
        // The check itself runs outside the layers. If it passes, nothing is logged yet and the
        // layers run later around the handler, so a request goes through them once either way.
        std::optional<Response> refused = check(r);
        if (!refused) return std::nullopt;
        // The refusal stands in for the handler. Moving it out is sound because the layers call
        // innermost at most once, and refused outlives that call. guard_pages may still answer
        // with its own 403 instead.
        return (*layered)(r, [&refused](Request&) { return std::move(*refused); });
      };
      outer.head_check = HeadCheck{std::move(check), std::move(inner.head_check->lane)};
    }
    return outer;
  };
  return Service(RouteOf(std::move(route)));
}

}  // namespace orvane::web::http
