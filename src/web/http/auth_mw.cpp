/*
 * Turns a request's Authorization header into either a noted caller or a finished refusal: the
 * token is extracted, hashed and looked up by that hash, and an empty result lets the request go
 * on.
 */
#include "web/http/auth_mw.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "web/crypto.h"
#include "web/db/common.h"
#include "web/db/oauth.h"
#include "web/db/pool.h"

namespace orvane::web::auth_mw {

std::optional<std::string> bearer_token(const http::Headers& headers) {
  auto value = headers.get("authorization");
  if (!value) return std::nullopt;
  // One control or non-ASCII byte anywhere in the value, tab excepted, rejects the whole header.
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  std::string_view v = *value;
  if (v.size() < 7 || !(v.starts_with("Bearer ") || v.starts_with("bearer "))) return std::nullopt;
  v = text::trim_blanks(v.substr(7));
  // "Bearer" followed by blanks alone trims to nothing and counts as no token.
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

http::Response unauthorized(const HttpConfig& config, std::string_view reason) {
  log::debug(kLogTarget, "rejecting unauthenticated /mcp request", {{"error", reason}});
  auto response = http::text_response(401, "Unauthorized");
  response.headers.add("www-authenticate",
                       fmt::format(R"(Bearer resource_metadata="{}", scope="offline_access", error="invalid_token")",
                                   config.public_url(".well-known/oauth-protected-resource")));
  return response;
}

std::optional<http::Response> check_bearer(const AppState& state, http::Request& request) {
  auto token = bearer_token(request.headers);
  if (!token) return unauthorized(state.config, "missing or malformed bearer token");
  const auto hash = crypto::sha256_hex(*token);
  auto row = db::get_valid_access_token(state.pool, hash, db::now_unix(state.pool));
  // Two layers: an error here means the lookup itself failed, while a successful lookup may still
  // hold no row, which is the 401 below.
  if (!row) {
    log::error(kLogTarget, "access-token lookup failed", {{"error", row.error().to_string()}});
    // A failed lookup says nothing about the token, so it must not answer 401.
    if (db::is_busy(row.error())) return http::busy_response();
    http::Response response;
    response.status = 500;
    return response;
  }
  if (!*row) return unauthorized(state.config, "the access token is invalid, expired, or revoked");
  // Reached only with a valid row; every refusal leaves the caller untouched.
  request.caller = Principal{(*row)->account_id, (*row)->client_id, (*row)->scope};
  return std::nullopt;
}

}  // namespace orvane::web::auth_mw
