// Dynamic client registration: public clients only (no secret), limited by
// the redirect URI allow-list that the authorization endpoint applies again.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "web/http/app_state.h"
#include "web/http/message.h"

namespace orvane::web::oauth {

// The hosted MCP client's callbacks, compared byte for byte.
inline constexpr std::array<std::string_view, 2> ALLOWED_CALLBACK_URLS = {
    "https://claude.ai/api/mcp/auth_callback",
    "https://claude.com/api/mcp/auth_callback",
};

// What one anonymous registration may make the service store.
inline constexpr std::size_t kMaxRegisterBodyBytes = 65'536;
inline constexpr std::size_t kMaxRedirectUris = 10;
inline constexpr std::size_t kMaxRedirectUriBytes = 2'000;
inline constexpr std::size_t kMaxClientNameLength = 200;  // in code points

struct RegisterRequest {
  std::vector<std::string> redirect_uris{};
  std::optional<std::string> client_name{};
};

// Where a body fails: the HTTP status (400 not JSON, 422 wrong shape) and the
// plain-text reply.
struct BodyRejection {
  unsigned status = 400;
  std::string text;
};

// The JSON body as a RegisterRequest: an object (other members ignored) or an
// array of at most two elements read positionally.
std::expected<RegisterRequest, BodyRejection> decode_register_request(std::string_view body);

// Why `uri` cannot be a redirect URI whatever its host: a control character
// or space (which a URL parser would drop or encode, so the browser would go
// elsewhere than the registered text), a fragment, or a text that is not an
// absolute RFC 3986 URI with a host and, when its ":" is there, a port;
// nothing when none holds.
std::optional<std::string_view> redirect_uri_flaw(std::string_view uri);

// One of ALLOWED_CALLBACK_URLS exactly, or an http URL on 127.0.0.1,
// localhost or [::1] (any port, path, query), without a redirect_uri_flaw.
bool is_allowed_redirect(std::string_view uri);

// Registers a public client; 201 with its record (client_name only when one
// was given), not to be stored, or an OAuth JSON error (invalid_redirect_uri,
// invalid_client_metadata past the bounds above, server_error when it cannot
// be stored).
http::Response register_client(const AppState& state, const RegisterRequest& request);

// POST /register: the content-type check and body decoding, then
// register_client. Its route carries the body bound, kMaxRegisterBodyBytes.
http::Response post_register(const AppState& state, http::Request& request);

}  // namespace orvane::web::oauth
