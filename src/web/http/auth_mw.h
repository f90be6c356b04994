// The bearer check in front of /mcp: only access tokens this service issued,
// looked up by their SHA-256, let a request through, with the caller as a
// Principal. It judges the head alone, before the body is read.
#pragma once

#include <optional>
#include <string>

#include "mcp/principal.h"
#include "web/http/router.h"

namespace orvane::web::auth_mw {

using Principal = mcp::Principal;

inline constexpr std::string_view kLogTarget = "orvane_web::web::auth_mw";

// The token of the first Authorization header when it reads "Bearer " or
// "bearer " and a non-empty token (blanks around it dropped).
std::optional<std::string> bearer_token(const http::Headers& headers);

// 401 with the OAuth bearer challenge; `reason` goes to the log only.
http::Response unauthorized(const HttpConfig& config, std::string_view reason);

// The caller of the request's bearer token, noted in `request.caller`, and
// nothing; or the refusal: 401 with the challenge for a missing, unknown,
// expired or revoked token, 500 when the lookup failed. Waits for SQLite:
// not on an I/O thread.
std::optional<http::Response> check_bearer(const AppState& state, http::Request& request);

}  // namespace orvane::web::auth_mw
