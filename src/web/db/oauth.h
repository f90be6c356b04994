// Statements of the OAuth authorization server: registered clients,
// authorization codes, access and refresh tokens, and the purge of expired
// ones. Codes and tokens arrive here only as crypto::sha256_hex of their text.
// A code or token is valid through the second named by its expires_at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "web/db/migrations.h"
#include "web/db/pool.h"

namespace orvane::web::db {

// A registered client that was never issued an authorization code is removed
// by the sweep this long after its registration.
inline constexpr std::int64_t kUnusedClientLifetime = 86'400;

// Migration 1002, "client code issued": the mark a client gets with its first
// authorization code; clients registered before it are taken as marked.
// Migration 1003, "refresh token rotated at": when a refresh token was
// exchanged, and an index to follow its chain forward.
// Migration 1004, "refresh token chain": the sign-in a refresh token belongs
// to, the access token handed out with it, and when it was ended unused.
std::vector<Migration> oauth_migrations();

struct OAuthClient {
  std::string client_id;
  std::optional<std::string> client_secret_hash;
  std::string redirect_uris;  // a JSON array of strings
  std::optional<std::string> client_name;
  std::int64_t created_at = 0;
  std::optional<std::string> metadata;
  bool code_issued = false;  // an authorization code was issued to it at least once
};

struct AuthorizationCode {
  std::string code_hash;
  std::string client_id;
  std::int64_t account_id = 0;
  std::string redirect_uri;
  std::optional<std::string> code_challenge;  // PKCE S256
  std::optional<std::string> scope;
  std::int64_t expires_at = 0;
  bool used = false;
};

struct AccessToken {
  std::string token_hash;
  std::string client_id;
  std::int64_t account_id = 0;
  std::optional<std::string> scope;
  std::int64_t expires_at = 0;
  bool revoked = false;
};

struct RefreshToken {
  std::string token_hash;
  std::string client_id;
  std::int64_t account_id = 0;
  std::int64_t expires_at = 0;
  std::optional<std::string> rotated_from;  // hash of the token this one replaced
  bool revoked = false;
  // When it was exchanged for its first successor; absent while live and for
  // a token ended any other way (or rotated before the column existed).
  std::optional<std::int64_t> rotated_at;
  // The first refresh token of its sign-in, by hash: every token the sign-in
  // led to shares it.
  std::optional<std::string> chain;
  // When it was ended unused because its sign-in moved on.
  std::optional<std::int64_t> superseded_at;
};

Result<std::optional<OAuthClient>> get_oauth_client(const Pool& pool, std::string_view client_id);
Status insert_oauth_client(const Pool& pool, std::string_view client_id,
                           const std::optional<std::string>& client_secret_hash, std::string_view redirect_uris,
                           const std::optional<std::string>& client_name, const std::optional<std::string>& metadata);

// Also marks the client as issued a code.
Status insert_authorization_code(const Pool& pool, std::string_view code_hash, std::string_view client_id,
                                 std::int64_t account_id, std::string_view redirect_uri,
                                 const std::optional<std::string>& code_challenge,
                                 const std::optional<std::string>& scope, std::int64_t expires_at);
// The row whether used or expired; the caller checks it and then consumes.
Result<std::optional<AuthorizationCode>> get_authorization_code(const Pool& pool, std::string_view code_hash);
// True for exactly one of any number of concurrent calls on an unused,
// unexpired code; false for unknown, used or expired codes.
Result<bool> consume_authorization_code(const Pool& pool, std::string_view code_hash, std::int64_t now);

Status insert_access_token(const Pool& pool, std::string_view token_hash, std::string_view client_id,
                           std::int64_t account_id, const std::optional<std::string>& scope, std::int64_t expires_at);
// Absent for unknown, revoked and expired tokens alike.
Result<std::optional<AccessToken>> get_valid_access_token(const Pool& pool, std::string_view token_hash,
                                                          std::int64_t now);

// Joins the chain of `rotated_from` when that is stored; starts a chain otherwise.
Status insert_refresh_token(const Pool& pool, std::string_view token_hash, std::string_view client_id,
                            std::int64_t account_id, std::int64_t expires_at,
                            const std::optional<std::string>& rotated_from);
Result<std::optional<RefreshToken>> get_valid_refresh_token(const Pool& pool, std::string_view token_hash,
                                                            std::int64_t now);
Status revoke_refresh_token(const Pool& pool, std::string_view token_hash);

// A new access and refresh token, by hash.
struct TokenPair {
  std::string access_hash;
  std::string refresh_hash;
  std::int64_t access_expires_at = 0;
  std::int64_t refresh_expires_at = 0;
};

struct Rotation {
  enum class Outcome {
    rotated,       // the old token revoked, the new pair stored
    reissued,      // a token rotated moments ago, by its own client: one more pair stored, the grant kept
    invalid,       // unknown, expired or revoked (and never rotated)
    wrong_client,  // valid, but issued to another client; nothing changed
    exhausted,     // within its grace but past `max_pairs`: refused, nothing changed
    reused,        // a token already rotated, outside its grace: every token of the grant revoked
    superseded,    // a token ended unused as its sign-in moved on: every token of the grant revoked
  };
  Outcome outcome = Outcome::invalid;
  std::int64_t account_id = 0;  // for rotated, reissued, exhausted, reused and superseded
  std::int64_t ended = 0;       // for rotated: the unused tokens of the sign-in it ended
};

// In one BEGIN IMMEDIATE transaction: revokes the live refresh token
// `token_hash` of `client_id` (exactly one row), marks it rotated at `now`
// and stores `pair` for its account, chained to it. A grant is the tokens of
// one account and client.
// A rotated token is not taken for a stolen copy when presented less than
// `grace` seconds after its rotation (0: never) by the client it was issued
// to while a token that descends from it is still live: calls that all met
// an expired access token refresh with it at once, and a client whose answer
// was lost retries with it. It gets `pair`, chained to it, and every live
// token stays valid; at most `max_pairs` pairs come from one token in all,
// its first rotation included, so that its grace is no source of tokens
// without end. Presented later, by another client, or once its grant has
// ended, it revokes the grant.
// A rotation also ends every other live token of the sign-in (its chain)
// that no call can still be using: the access token handed out with it has
// ended, or the grace of the token it was handed out for is over. So the
// copies of one round die at the next round's first refresh, and a copy
// presented after that revokes the grant as a spent token does. Copies
// within their grace and with a valid access token are spared: a client's
// calls in flight may have saved any of them last.
// A failure carries the failing step's phrase ("fetching valid refresh
// token", "revoking refresh token", "ending unused refresh tokens",
// "inserting access token", "inserting refresh token") and leaves everything
// as it was.
Result<Rotation> rotate_refresh_token(const Pool& pool, std::string_view token_hash, std::string_view client_id,
                                      std::int64_t now, std::int64_t grace, std::int64_t max_pairs,
                                      const TokenPair& pair);

struct Redemption {
  enum class Outcome {
    redeemed,  // the code consumed, `pair` stored for its account and client
    invalid,   // unknown, or expired and never redeemed
    replayed,  // redeemed before: every token of the grant revoked
  };
  Outcome outcome = Outcome::invalid;
};

// In one BEGIN IMMEDIATE transaction: consumes the code `code_hash` when it is
// unused and unexpired and stores `pair` for the code's account and client
// (the access token with the code's scope). A code redeemed before revokes
// the grant instead (the tokens of that account and client), so the tokens
// its first redemption minted end too. A failure carries the failing step's
// phrase ("fetching authorization code", "consuming authorization code",
// "revoking grant access tokens", "inserting access token", "inserting
// refresh token", ...) and leaves everything as it was.
Result<Redemption> redeem_authorization_code(const Pool& pool, std::string_view code_hash, std::int64_t now,
                                             const TokenPair& pair);

// Deletes expired codes (used or not: a used one is kept until then, so that
// presenting it again is recognised), expired tokens (revoked or not) and the
// clients never issued a code kUnusedClientLifetime after registration; the
// number of rows removed. Four statements, not one transaction.
Result<std::uint64_t> sweep_expired(const Pool& pool);

}  // namespace orvane::web::db
