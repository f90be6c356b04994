#include "web/http/oauth/token.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/db/oauth.h"
#include "web/http/admission.h"
#include "web/http/oauth/errors.h"
#include "web/http/oauth/extract.h"

namespace orvane::web::oauth {
namespace {

constexpr std::array<std::string_view, 6> kFields = {"grant_type", "code", "redirect_uri", "client_id",
                                                     "code_verifier", "refresh_token"};

// The endpoint's step for a failed redemption or rotation, by the store's
// step phrase; `otherwise` when no token was being stored.
std::string_view storing_step(const Error& error, std::string_view otherwise) {
  if (error.message() == "inserting access token") return "storing access token";
  if (error.message() == "inserting refresh token") return "storing refresh token";
  return otherwise;
}

std::string_view rotation_step(const Error& error) {
  if (error.message() == "revoking refresh token") return "revoking rotated refresh token";
  if (error.message() == "ending unused refresh tokens") return "ending unused refresh tokens";
  return storing_step(error, "loading refresh token");
}

// New tokens, and their hashes and expiry times for the store.
struct MintedPair {
  Secret access = crypto::generate_token();
  Secret refresh = crypto::generate_token();
  db::TokenPair hashes;
};

MintedPair mint_pair(std::int64_t now) {
  MintedPair minted;
  minted.hashes = {crypto::sha256_hex(minted.access.expose()), crypto::sha256_hex(minted.refresh.expose()),
                   now + kAccessTokenLifetime, now + kRefreshTokenLifetime};
  return minted;
}

// The most one holder alone may hold of `bound` by admission's fair rule.
std::int64_t alone_share(std::size_t bound) {
  std::size_t held = 0;
  while (http::admission::fits_alone(bound, held, 1)) ++held;
  return static_cast<std::int64_t>(held);
}

// A copy past the pairs a refresh token yields: a refusal that fails the one
// request it came with. invalid_grant would make clients drop every token
// they hold, the working ones too, and ask their user to sign in again.
http::Response too_many_copies() {
  return temporarily_unavailable(
      429, "refresh token presented again too often within its grace; try again with the latest tokens");
}

}  // namespace

std::int64_t refresh_pairs_per_token() {
  static const std::int64_t pairs = [] {
    const http::admission::Settings bounds;
    return alone_share(bounds.calls) + alone_share(bounds.streams);
  }();
  return pairs;
}

http::Response token_success(std::string_view access_token, std::string_view refresh_token,
                             const std::optional<std::string>& scope) {
  json::Json body = json::Json::object();
  body["access_token"] = std::string(access_token);
  body["token_type"] = "Bearer";
  body["expires_in"] = kAccessTokenLifetime;
  body["refresh_token"] = std::string(refresh_token);
  body["scope"] = scope.value_or("offline_access");
  return json_reply(200, json::compact(body));
}

http::Response token_authorization_code(const AppState& state, const TokenRequest& request) {
  if (!request.code || !request.client_id || !request.code_verifier || !request.redirect_uri)
    return oauth_json_error(400, "invalid_request", "code, client_id, code_verifier, and redirect_uri are required");
  const std::string hash = crypto::sha256_hex(*request.code);
  const std::int64_t now = db::now_unix(state.pool);
  auto row = db::get_authorization_code(state.pool, hash);
  if (!row) return token_internal_error("loading authorization code", row.error());
  if (!*row) return invalid_grant("authorization code not found");
  const db::AuthorizationCode& code = **row;
  if (code.client_id != *request.client_id) return invalid_grant("authorization code was issued to a different client");
  if (code.redirect_uri != *request.redirect_uri)
    return invalid_grant("redirect_uri does not match the authorization request");
  if (!code.code_challenge || !crypto::verify_pkce_s256(*request.code_verifier, *code.code_challenge))
    return invalid_grant("PKCE verification failed");
  // A ban revokes the account's tokens but not its pending codes; a code
  // issued just before must not mint new tokens afterwards.
  auto account = db::get_account_by_id(state.pool, code.account_id);
  if (!account) return token_internal_error("loading account", account.error());
  if (!*account || !(*account)->is_active()) return invalid_grant("account is not active");
  // Checked like a first redemption, so that only a holder of the verifier
  // can end the grant by presenting the code again.
  const MintedPair minted = mint_pair(now);
  auto redeemed = db::redeem_authorization_code(state.pool, hash, now, minted.hashes);
  if (!redeemed)
    return token_internal_error(storing_step(redeemed.error(), "consuming authorization code"), redeemed.error());
  if (redeemed->outcome != db::Redemption::Outcome::redeemed)
    return invalid_grant("authorization code is expired or already used");
  log::info(kLogTarget, "issued access + refresh token pair",
            {{"account_id", code.account_id}, {"client_id", code.client_id}, {"rotated", false}});
  return token_success(minted.access.expose(), minted.refresh.expose(), code.scope);
}

http::Response token_refresh(const AppState& state, const TokenRequest& request) {
  if (!request.refresh_token || !request.client_id)
    return oauth_json_error(400, "invalid_request", "refresh_token and client_id are required");
  const std::int64_t now = db::now_unix(state.pool);
  const MintedPair minted = mint_pair(now);
  auto rotation = db::rotate_refresh_token(state.pool, crypto::sha256_hex(*request.refresh_token), *request.client_id,
                                           now, state.config.refresh_grace().count(), refresh_pairs_per_token(),
                                           minted.hashes);
  if (!rotation) return token_internal_error(rotation_step(rotation.error()), rotation.error());
  switch (rotation->outcome) {
    case db::Rotation::Outcome::rotated:
    case db::Rotation::Outcome::reissued: break;
    case db::Rotation::Outcome::wrong_client: return invalid_grant("refresh token was issued to a different client");
    case db::Rotation::Outcome::exhausted: return too_many_copies();
    case db::Rotation::Outcome::invalid:
    case db::Rotation::Outcome::reused:
    case db::Rotation::Outcome::superseded: return invalid_grant("refresh token is invalid, expired, or revoked");
  }
  log::info(kLogTarget, "issued access + refresh token pair",
            {{"account_id", rotation->account_id}, {"client_id", *request.client_id}, {"rotated", true}});
  return token_success(minted.access.expose(), minted.refresh.expose(), std::nullopt);
}

http::Response token(const AppState& state, const TokenRequest& request) {
  if (!request.grant_type) return oauth_json_error(400, "invalid_request", "missing grant_type");
  if (*request.grant_type == "authorization_code") return token_authorization_code(state, request);
  if (*request.grant_type == "refresh_token") return token_refresh(state, request);
  return oauth_json_error(400, "unsupported_grant_type", fmt::format("unsupported grant_type: {}", *request.grant_type));
}

namespace {

http::Response answer_token_form(const AppState& state, const http::Request& request) {
  if (!has_form_content_type(request.headers))
    return http::text_response(415, "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
  auto fields = decode_fields(request.body.text(), kFields);
  if (!fields) return http::text_response(422, "Failed to deserialize form body: " + fields.error().message());
  auto& f = *fields;
  TokenRequest decoded{std::move(f[0]), std::move(f[1]), std::move(f[2]),
                       std::move(f[3]), std::move(f[4]), std::move(f[5])};
  return token(state, decoded);
}

}  // namespace

// Every answer, refusals too: a cache must keep neither tokens nor what was asked.
http::Response post_token(const AppState& state, http::Request& request) {
  return http::forbid_storing(answer_token_form(state, request));
}

}  // namespace orvane::web::oauth
