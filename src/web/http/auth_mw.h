// The bearer check in front of /mcp: only access tokens this service issued,
// looked up by their SHA-256, let a request through, with the caller as a
// Principal.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "mcp/principal.h"
#include "web/http/router.h"

namespace orvane::web::auth_mw {

using Principal = mcp::Principal;

// What runs once the bearer check found the caller.
using CallerNext = std::function<http::Response(http::Request&, const Principal&)>;

inline constexpr std::string_view kLogTarget = "orvane_web::web::auth_mw";

// The token of the first Authorization header when it reads "Bearer " or
// "bearer " and a non-empty token (blanks around it dropped).
std::optional<std::string> bearer_token(const http::Headers& headers);

// 401 with the OAuth bearer challenge; `reason` goes to the log only.
http::Response unauthorized(const HttpConfig& config, std::string_view reason);

// Never fails: a refusal is a response.
http::Response require_bearer(const AppState& state, http::Request& request, const CallerNext& next);

}  // namespace orvane::web::auth_mw
