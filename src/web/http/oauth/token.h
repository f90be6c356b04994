// The token endpoint: authorization codes redeemed with their PKCE verifier,
// and refresh tokens rotated (each used once, but for its own client's
// refreshes within the configured grace). Tokens leave only in the reply; the
// database keeps their SHA-256.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/http/app_state.h"
#include "web/http/message.h"

namespace orvane::web::oauth {

inline constexpr std::int64_t kAccessTokenLifetime = 3600;
inline constexpr std::int64_t kRefreshTokenLifetime = 2'592'000;

// How many pairs one refresh token yields in all, its rotation and its
// copies within the grace together: as many as one account alone may have
// tool calls and event streams at once (admission::Settings), since each of
// them may meet the expired access token and refresh with the token its
// client then held. A copy past it is answered 429 "temporarily_unavailable"
// with Retry-After, and the grant kept.
std::int64_t refresh_pairs_per_token();

struct TokenRequest {
  std::optional<std::string> grant_type{};
  std::optional<std::string> code{};
  std::optional<std::string> redirect_uri{};
  std::optional<std::string> client_id{};
  std::optional<std::string> code_verifier{};
  std::optional<std::string> refresh_token{};
};

// Dispatches on grant_type.
http::Response token(const AppState& state, const TokenRequest& request);
http::Response token_authorization_code(const AppState& state, const TokenRequest& request);
http::Response token_refresh(const AppState& state, const TokenRequest& request);

// 200 {access_token, token_type, expires_in, refresh_token, scope}.
http::Response token_success(std::string_view access_token, std::string_view refresh_token,
                             const std::optional<std::string>& scope);

// POST /token: the form decoding, then token; every answer marked not to be
// stored (http::forbid_storing).
http::Response post_token(const AppState& state, http::Request& request);

}  // namespace orvane::web::oauth
