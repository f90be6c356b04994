// The authorization endpoint: checks the client and its redirect URI (answered
// to the browser), then the grant parameters (redirected to the client), sends
// an anonymous browser to sign in and back, asks for consent every time and
// issues a single-use code for PKCE S256.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/db/accounts.h"
#include "web/db/oauth.h"
#include "web/http/app_state.h"
#include "web/http/message.h"

namespace orvane::web::oauth {

inline constexpr std::int64_t kAuthorizationCodeLifetime = 600;

struct AuthorizeParams {
  std::optional<std::string> response_type{};
  std::optional<std::string> client_id{};
  std::optional<std::string> redirect_uri{};
  std::optional<std::string> code_challenge{};
  std::optional<std::string> code_challenge_method{};
  std::optional<std::string> state{};
  std::optional<std::string> scope{};
  std::optional<std::string> consent{};
  // Proof that the approval comes from the consent page shown to this
  // session for these parameters, so a link cannot approve by itself.
  std::optional<std::string> consent_token{};
};

// True when `redirect_uris` is a JSON array of strings holding `uri` exactly.
bool client_registered_redirect(std::string_view redirect_uris, std::string_view uri);

// 302 to `redirect_uri` with `error` and, when given, `state`.
http::Response redirect_error(std::string_view redirect_uri, std::string_view error,
                              const std::optional<std::string>& state);

// The consent token for these parameters and this signed-in session.
std::string consent_token(const AppState& state, const db::Account& account, const AuthorizeParams& params);

// The consent page (200) for `client`, repeating the parameters as hidden fields.
http::Response render_consent(const db::OAuthClient& client, const AuthorizeParams& params,
                              std::string_view consent_token);

// `raw_query` is the undecoded text after "?", absent when the target has none.
http::Response authorize(const AppState& state, const AuthorizeParams& params,
                         const std::optional<std::string>& raw_query, const http::Headers& headers);

// GET /authorize: the query decoding, then authorize.
http::Response get_authorize(const AppState& state, http::Request& request);

}  // namespace orvane::web::oauth
