/*
 * Puts the transport behind a chain of gates. `mcp_router` builds the guard settings once and
 * mounts a handler that looks for the caller left by the bearer check, then tests Host, Origin and
 * method before it calls the transport. Each guard answers with a refusal, or with an empty
 * optional that lets the request go on. Host values and allowed entries pass through the same
 * `parse_host_port`, so both sides are compared lower-cased and without brackets, while origins
 * are compared as parsed URLs.
 */
#include "web/http/mcp_endpoint.h"

#include <algorithm>
#include <charconv>

#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "web/http/auth_mw.h"

namespace orvane::web::http {
namespace {

constexpr std::string_view kTarget = "orvane_web::web::mcp_transport";

// An unset port is not filled in with a scheme's default: a Host of "example.com" does not match
// an allowed "example.com:443".
struct HostPort {
  std::string host;  // without brackets, lower-case
  std::optional<std::uint16_t> port;
};

// An empty string passes; a space, a control character or a byte above 0x7E does not.
bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '%';
}

// Five characters hold the largest port, so `value` cannot overflow. "65536" fails the range test,
// "80a" fails because the parse stops before the end, and an empty string is refused.
std::optional<std::uint16_t> parse_port(std::string_view s) {
  unsigned value = 0;
  if (s.empty() || s.size() > 5) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// `bare_ipv6` lets an allowed entry name an IPv6 address without brackets.
std::optional<HostPort> parse_host_port(std::string_view text, bool bare_ipv6) {
  HostPort out;
  std::string_view rest;
  // For "[::1]:8080" `close` is 4, the host becomes "::1" and `rest` is ":8080". A `close` of 1
  // means empty brackets.
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    out.host = text::ascii_lower(text.substr(1, close - 1));
    for (char c : out.host)
      if (!(host_char(c) || c == ':')) return std::nullopt;
    rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
  } else if (bare_ipv6 && std::count(text.begin(), text.end(), ':') > 1) {
    // With two or more colons the whole text is the address, so such an entry cannot name a port:
    // "::1" matches a Host of "[::1]:8080" whatever its port.
    out.host = text::ascii_lower(text);
    return out;
  } else {
    // Without a colon the host is the whole text and `rest` stays empty. "localhost:8080" splits
    // into "localhost" and ":8080".
    auto colon = text.find(':');
    auto host = text.substr(0, colon);
    if (host.empty()) return std::nullopt;
    for (char c : host)
      if (!host_char(c)) return std::nullopt;
    out.host = text::ascii_lower(host);
    if (colon != std::string_view::npos) rest = text.substr(colon);
  }
  // `rest` still starts with its colon here. "localhost:" therefore hands `parse_port` an empty
  // string and is refused, not read as having no port.
  if (!rest.empty()) {
    auto port = parse_port(rest.substr(1));
    if (!port) return std::nullopt;
    out.port = port;
  }
  return out;
}

Response refuse(unsigned status, std::string_view body, std::string_view log_message) {
  log::warn(kTarget, log_message);
  return text_response(status, std::string(body));
}

std::optional<Response> check_host(const McpGuardSettings& settings, const Request& request) {
  std::optional<std::string_view> host = request.headers.get("host");
  // Declared outside the branch because `host` becomes a view into it and is read until the end of
  // the function.
  std::string authority;
  if (!host) {
    // An absolute-form request target carries the authority instead.
    if (auto parsed = url::parse(request.target); parsed && parsed->host_kind != url::HostKind::None) {
      authority = parsed->host + (parsed->port ? ":" + std::to_string(*parsed->port) : "");
      host = authority;
    }
  }
  if (!host) return refuse(400, "Bad Request: missing Host header", "rejected request without Host header");
  if (!visible_ascii(*host))
    return refuse(400, "Bad Request: Invalid Host header encoding", "rejected request with invalid Host header encoding");
  // A bare IPv6 address is not accepted from a request: "::1" has an empty host before its first
  // colon and gets the 400.
  auto given = parse_host_port(*host, false);
  if (!given) return refuse(400, "Bad Request: Invalid Host header", "rejected request with invalid Host header");
  for (const auto& entry : settings.allowed_hosts) {
    auto allowed = parse_host_port(entry, true);
    // An entry that does not parse matches nothing and is passed over, leaving the other entries
    // in force.
    if (!allowed || allowed->host != given->host) continue;
    if (!allowed->port || allowed->port == given->port) return std::nullopt;
  }
  return refuse(403, "Forbidden: Host header is not allowed",
                "rejected request with disallowed Host header (possible DNS rebinding attempt)");
}

std::optional<Response> check_origin(const McpGuardSettings& settings, const Request& request) {
  auto origin = request.headers.get("origin");
  if (!origin) return std::nullopt;
  if (!visible_ascii(*origin))
    return refuse(400, "Bad Request: Invalid Origin header encoding",
                  "rejected request with invalid Origin header encoding");
  auto given = url::parse(*origin);
  if (!given || given->host_kind == url::HostKind::None)
    return refuse(400, "Bad Request: Invalid Origin header", "rejected request with invalid Origin header");
  for (const auto& entry : settings.allowed_origins) {
    auto allowed = url::parse(entry);
    if (!allowed) continue;
    // Scheme, host and port must all agree. Unlike in `check_host`, the port compared is the one
    // `port_or_default` gives, not just a written one.
    if (allowed->scheme == given->scheme && text::ascii_lower(allowed->host) == text::ascii_lower(given->host) &&
        allowed->port_or_default() == given->port_or_default())
      return std::nullopt;
  }
  return refuse(403, "Forbidden: Origin header is not allowed",
                "rejected request with disallowed Origin header (possible cross-origin attack)");
}

}  // namespace

McpGuardSettings mcp_guard_settings(const HttpConfig& config) {
  McpGuardSettings settings;
  settings.allowed_hosts = {"localhost", "127.0.0.1", "::1"};
  // When the base URL yields no authority, the loopback names stay the only allowed hosts.
  if (auto authority = public_authority(config.public_base_url())) settings.allowed_hosts.push_back(*authority);
  settings.allowed_origins = {config.public_base_url()};
  return settings;
}

std::optional<Response> check_host_and_origin(const McpGuardSettings& settings, const Request& request) {
  // Host goes first, so a request failing both checks gets the Host refusal.
  if (auto refused = check_host(settings, request)) return refused;
  return check_origin(settings, request);
}

Router mcp_router(SharedState state, McpHandler transport) {
  // Computed once, when the router is built. The handler shares it as const, so requests on
  // several threads can read it without a lock.
  auto settings = std::make_shared<const McpGuardSettings>(mcp_guard_settings(state->config));
  auto guarded = [state, settings, transport = std::move(transport)](Request& request) {
    // Only a request whose head check passed has its caller.
    if (!request.caller) return auth_mw::unauthorized(state->config, "the bearer check did not run");
    if (auto refused = check_host_and_origin(*settings, request)) return std::move(*refused);
    // Tested after the guards: a PUT with a disallowed Host gets 403, not 405.
    if (request.method != "GET" && request.method != "POST" && request.method != "DELETE") {
      auto response = text_response(405, "Method Not Allowed");
      response.headers.add("allow", "GET, POST, DELETE");
      return response;
    }
    // The transport gets a reference to this request, whose body it can then take, but its own
    // copy of the caller.
    return transport(McpRequest{request, request.caller});
  };
  // Without a bearer token the answer is the challenge, with no lookup.
  LaneOf lookup_lane = [](const Request& request) {
    return auth_mw::bearer_token(request.headers) ? Lane::blocking : Lane::io;
  };
  // Holds `state` by value, so the reference given to `check_bearer` stays valid for as long as
  // the check exists.
  HeadCheck bearer{[state](Request& request) { return auth_mw::check_bearer(*state, request); },
                   std::move(lookup_lane)};
  Router router;
  // A request that passed the check may make a tool call.
  router.mount("/mcp", std::move(guarded), [](const Request&) { return Lane::tool; }, std::move(bearer));
  return router;
}

}  // namespace orvane::web::http
