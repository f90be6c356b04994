// The error replies of the authorization server: OAuth JSON errors for the
// registration and token endpoints, the plain 400 of the authorization
// endpoint and the 500s (JSON for registration, plain otherwise). Each logs
// one event.
#pragma once

#include <string_view>

#include "base/error.h"
#include "web/http/message.h"

namespace orvane::web::oauth {

inline constexpr std::string_view kLogTarget = "orvane_web::web::oauth";

// {"error", "error_description"} with `status` and "application/json".
http::Response oauth_json_error(unsigned status, std::string_view error, std::string_view description);

// oauth_json_error with 400 and "invalid_grant".
http::Response invalid_grant(std::string_view description);

// oauth_json_error with `status` and "temporarily_unavailable", and
// Retry-After: 1: a refusal that fails the one request, which clients answer
// by trying again later with the tokens they hold (where invalid_grant or a
// 500 would have them drop their tokens and ask their user to sign in).
http::Response temporarily_unavailable(unsigned status, std::string_view description);

// Logs `step` with the error; 500 with the OAuth JSON error "server_error"
// and `description`, no cause. A database that stayed busy is answered
// temporarily_unavailable (503) instead.
http::Response server_error(std::string_view step, const Error& error, std::string_view description);

// Logs `step` with the error; 500 "Internal Server Error" in plain text, no
// cause. A database that stayed busy is answered 503 "Service Unavailable"
// with Retry-After instead.
http::Response internal_error(std::string_view step, const Error& error);

// internal_error for the token endpoint, where a database that stayed busy
// is answered temporarily_unavailable (503) in its JSON.
http::Response token_internal_error(std::string_view step, const Error& error);

// 400 "Bad Request: {reason}" in plain text.
http::Response bad_request(std::string_view reason);

// 200 (or `status`) with the compact JSON text and "application/json".
http::Response json_reply(unsigned status, std::string body);

}  // namespace orvane::web::oauth
