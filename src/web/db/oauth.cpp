#include "web/db/oauth.h"

#include "base/log.h"
#include "web/db/common.h"
#include "web/db/sql.h"

namespace orvane::web::db {
namespace {

// Shipped text: never change it, add a migration instead.
constexpr std::string_view kClientCodeSql = R"sql(-- Set with a client's first authorization code; one never issued a code is removed a day after registering.
ALTER TABLE oauth_clients ADD COLUMN code_issued INTEGER NOT NULL DEFAULT 0;
-- Clients registered earlier may have had their codes swept already: keep them.
UPDATE oauth_clients SET code_issued = 1;
CREATE INDEX idx_oauth_clients_unused ON oauth_clients (created_at) WHERE code_issued = 0;
)sql";

// Shipped text: never change it, add a migration instead.
constexpr std::string_view kRotatedAtSql = R"sql(-- Set when a refresh token is exchanged: a copy presented again shortly after is its client's own retry.
ALTER TABLE refresh_tokens ADD COLUMN rotated_at INTEGER;
-- Chains are followed forward from a presented token.
CREATE INDEX idx_refresh_tokens_rotated_from ON refresh_tokens (rotated_from);
)sql";

constexpr const char* kGetClient = "SELECT * FROM oauth_clients WHERE client_id = ?";
constexpr const char* kInsertClient =
    "INSERT INTO oauth_clients (client_id, client_secret_hash, redirect_uris, client_name, created_at, metadata) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertCode =
    "INSERT INTO authorization_codes (code_hash, client_id, account_id, redirect_uri, code_challenge, scope, "
    "expires_at, used) VALUES (?, ?, ?, ?, ?, ?, ?, 0)";
constexpr const char* kMarkClientIssued =
    "UPDATE oauth_clients SET code_issued = 1 WHERE client_id = ? AND code_issued = 0";
constexpr const char* kGetCode = "SELECT * FROM authorization_codes WHERE code_hash = ?";
constexpr const char* kConsumeCode =
    "UPDATE authorization_codes SET used = 1 WHERE code_hash = ? AND used = 0 AND expires_at >= ?";
constexpr const char* kInsertAccess =
    "INSERT INTO access_tokens (token_hash, client_id, account_id, scope, expires_at, revoked) "
    "VALUES (?, ?, ?, ?, ?, 0)";
constexpr const char* kValidAccess =
    "SELECT * FROM access_tokens WHERE token_hash = ? AND revoked = 0 AND expires_at >= ?";
constexpr const char* kInsertRefresh =
    "INSERT INTO refresh_tokens (token_hash, client_id, account_id, expires_at, rotated_from, revoked) "
    "VALUES (?, ?, ?, ?, ?, 0)";
constexpr const char* kValidRefresh =
    "SELECT * FROM refresh_tokens WHERE token_hash = ? AND revoked = 0 AND expires_at >= ?";
constexpr const char* kRevokeRefresh = "UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?";
constexpr const char* kRefreshByHash = "SELECT * FROM refresh_tokens WHERE token_hash = ?";
constexpr const char* kRotateLiveRefresh =
    "UPDATE refresh_tokens SET revoked = 1, rotated_at = ?1 WHERE token_hash = ?2 AND revoked = 0 AND expires_at >= ?1";
constexpr const char* kCountSuccessors = "SELECT COUNT(*) FROM refresh_tokens WHERE rotated_from = ?";
constexpr const char* kHasLiveDescendant =
    "WITH RECURSIVE later(token_hash) AS ("
    "SELECT token_hash FROM refresh_tokens WHERE rotated_from = ?1 "
    "UNION SELECT r.token_hash FROM refresh_tokens r JOIN later l ON r.rotated_from = l.token_hash) "
    "SELECT 1 FROM refresh_tokens r JOIN later l ON r.token_hash = l.token_hash "
    "WHERE r.revoked = 0 AND r.expires_at >= ?2 LIMIT 1";
constexpr const char* kRevokeGrantAccess =
    "UPDATE access_tokens SET revoked = 1 WHERE account_id = ? AND client_id = ? AND revoked = 0";
constexpr const char* kRevokeGrantRefresh =
    "UPDATE refresh_tokens SET revoked = 1 WHERE account_id = ? AND client_id = ? AND revoked = 0";
constexpr const char* kSweepCodes = "DELETE FROM authorization_codes WHERE expires_at < ?";
constexpr const char* kSweepAccess = "DELETE FROM access_tokens WHERE expires_at < ?";
constexpr const char* kSweepRefresh = "DELETE FROM refresh_tokens WHERE expires_at < ?";
constexpr const char* kSweepUnusedClients = "DELETE FROM oauth_clients WHERE code_issued = 0 AND created_at <= ?";

OAuthClient read_client(const SQLite::Statement& st) {
  OAuthClient c;
  c.client_id = sql::get_text(st, "client_id");
  c.client_secret_hash = sql::get_optional_text(st, "client_secret_hash");
  c.redirect_uris = sql::get_text(st, "redirect_uris");
  c.client_name = sql::get_optional_text(st, "client_name");
  c.created_at = sql::get_int(st, "created_at");
  c.metadata = sql::get_optional_text(st, "metadata");
  c.code_issued = sql::get_bool(st, "code_issued");
  return c;
}

AuthorizationCode read_code(const SQLite::Statement& st) {
  AuthorizationCode c;
  c.code_hash = sql::get_text(st, "code_hash");
  c.client_id = sql::get_text(st, "client_id");
  c.account_id = sql::get_int(st, "account_id");
  c.redirect_uri = sql::get_text(st, "redirect_uri");
  c.code_challenge = sql::get_optional_text(st, "code_challenge");
  c.scope = sql::get_optional_text(st, "scope");
  c.expires_at = sql::get_int(st, "expires_at");
  c.used = sql::get_bool(st, "used");
  return c;
}

AccessToken read_access(const SQLite::Statement& st) {
  AccessToken t;
  t.token_hash = sql::get_text(st, "token_hash");
  t.client_id = sql::get_text(st, "client_id");
  t.account_id = sql::get_int(st, "account_id");
  t.scope = sql::get_optional_text(st, "scope");
  t.expires_at = sql::get_int(st, "expires_at");
  t.revoked = sql::get_bool(st, "revoked");
  return t;
}

RefreshToken read_refresh(const SQLite::Statement& st) {
  RefreshToken t;
  t.token_hash = sql::get_text(st, "token_hash");
  t.client_id = sql::get_text(st, "client_id");
  t.account_id = sql::get_int(st, "account_id");
  t.expires_at = sql::get_int(st, "expires_at");
  t.rotated_from = sql::get_optional_text(st, "rotated_from");
  t.revoked = sql::get_bool(st, "revoked");
  t.rotated_at = sql::get_optional_int(st, "rotated_at");
  return t;
}

// Inside an open transaction: every live token of the account's grant to the client.
void revoke_grant(SQLite::Database& db, std::int64_t account_id, std::string_view client_id) {
  sql::execute_step(db, kRevokeGrantAccess, "revoking grant access tokens", account_id, client_id);
  sql::execute_step(db, kRevokeGrantRefresh, "revoking grant refresh tokens", account_id, client_id);
}

// Inside an open transaction: `pair` for the account's grant to the client.
void store_pair(SQLite::Database& db, const TokenPair& pair, std::int64_t account_id, std::string_view client_id,
                const std::optional<std::string>& scope, const std::optional<std::string>& rotated_from) {
  sql::execute_step(db, kInsertAccess, "inserting access token", pair.access_hash, client_id, account_id, scope,
                    pair.access_expires_at);
  sql::execute_step(db, kInsertRefresh, "inserting refresh token", pair.refresh_hash, client_id, account_id,
                    pair.refresh_expires_at, rotated_from);
}

}  // namespace

std::vector<Migration> oauth_migrations() {
  std::vector<Migration> list;
  list.push_back(Migration::make(1002, "client code issued", std::string(kClientCodeSql)));
  list.push_back(Migration::make(1003, "refresh token rotated at", std::string(kRotatedAtSql)));
  return list;
}

Result<std::optional<OAuthClient>> get_oauth_client(const Pool& pool, std::string_view client_id) {
  ORVANE_TRY_ASSIGN(auto client, sql::first_row(pool, kGetClient, "fetching oauth client", read_client, client_id));
  log::debug(kLogTarget, "db: get oauth client", {{"client_id", client_id}, {"found", client.has_value()}});
  return client;
}

Status insert_oauth_client(const Pool& pool, std::string_view client_id,
                           const std::optional<std::string>& client_secret_hash, std::string_view redirect_uris,
                           const std::optional<std::string>& client_name, const std::optional<std::string>& metadata) {
  ORVANE_TRY(sql::execute(pool, kInsertClient, "inserting oauth client", client_id, client_secret_hash, redirect_uris,
                     client_name, now_unix(pool), metadata));
  log::info(kLogTarget, "db: registered oauth client", {{"client_id", client_id}});
  return {};
}

Status insert_authorization_code(const Pool& pool, std::string_view code_hash, std::string_view client_id,
                                 std::int64_t account_id, std::string_view redirect_uri,
                                 const std::optional<std::string>& code_challenge,
                                 const std::optional<std::string>& scope, std::int64_t expires_at) {
  ORVANE_TRY(sql::run(pool, "inserting authorization code", [&](SQLite::Database& db) {
    auto tx = sql::begin(db);
    sql::execute_step(db, kInsertCode, "inserting authorization code", code_hash, client_id, account_id, redirect_uri,
                      code_challenge, scope, expires_at);
    sql::execute_step(db, kMarkClientIssued, "marking client issued a code", client_id);
    sql::step("inserting authorization code", [&] { tx.commit(); });
  }));
  log::info(kLogTarget, "db: issued authorization code", {{"client_id", client_id}, {"account_id", account_id}});
  return {};
}

Result<std::optional<AuthorizationCode>> get_authorization_code(const Pool& pool, std::string_view code_hash) {
  ORVANE_TRY_ASSIGN(auto code, sql::first_row(pool, kGetCode, "fetching authorization code", read_code, code_hash));
  log::debug(kLogTarget, "db: get authorization code", {{"found", code.has_value()}});
  return code;
}

Result<bool> consume_authorization_code(const Pool& pool, std::string_view code_hash, std::int64_t now) {
  ORVANE_TRY_ASSIGN(int changed, sql::execute(pool, kConsumeCode, "consuming authorization code", code_hash, now));
  bool consumed = changed == 1;
  log::info(kLogTarget, "db: consume authorization code", {{"consumed", consumed}});
  return consumed;
}

Status insert_access_token(const Pool& pool, std::string_view token_hash, std::string_view client_id,
                           std::int64_t account_id, const std::optional<std::string>& scope, std::int64_t expires_at) {
  ORVANE_TRY(sql::execute(pool, kInsertAccess, "inserting access token", token_hash, client_id, account_id, scope,
                     expires_at));
  log::info(kLogTarget, "db: issued access token", {{"client_id", client_id}, {"account_id", account_id}});
  return {};
}

Result<std::optional<AccessToken>> get_valid_access_token(const Pool& pool, std::string_view token_hash,
                                                          std::int64_t now) {
  ORVANE_TRY_ASSIGN(auto token,
                    sql::first_row(pool, kValidAccess, "fetching valid access token", read_access, token_hash, now));
  log::debug(kLogTarget, "db: validate access token", {{"valid", token.has_value()}});
  return token;
}

Status insert_refresh_token(const Pool& pool, std::string_view token_hash, std::string_view client_id,
                            std::int64_t account_id, std::int64_t expires_at,
                            const std::optional<std::string>& rotated_from) {
  ORVANE_TRY(sql::execute(pool, kInsertRefresh, "inserting refresh token", token_hash, client_id, account_id, expires_at,
                     rotated_from));
  log::info(kLogTarget, "db: issued refresh token", {{"client_id", client_id}, {"account_id", account_id}});
  return {};
}

Result<std::optional<RefreshToken>> get_valid_refresh_token(const Pool& pool, std::string_view token_hash,
                                                            std::int64_t now) {
  ORVANE_TRY_ASSIGN(auto token,
                    sql::first_row(pool, kValidRefresh, "fetching valid refresh token", read_refresh, token_hash, now));
  log::debug(kLogTarget, "db: validate refresh token", {{"valid", token.has_value()}});
  return token;
}

Status revoke_refresh_token(const Pool& pool, std::string_view token_hash) {
  ORVANE_TRY(sql::execute(pool, kRevokeRefresh, "revoking refresh token", token_hash));
  log::info(kLogTarget, "db: revoked refresh token");
  return {};
}

namespace {

// Inside an open transaction: whether the rotated token `row`, presented by
// `client_id`, is still within its grace and its grant still alive.
bool within_grace(SQLite::Database& db, const RefreshToken& row, std::string_view client_id, std::int64_t now,
                  std::int64_t grace) {
  if (row.client_id != client_id || !row.rotated_at || now >= *row.rotated_at + grace || row.expires_at < now)
    return false;
  // A ban, a forced sign-out or a detected reuse since has revoked every token after it.
  return sql::step("looking up rotated refresh token", [&] {
    SQLite::Statement st(db, kHasLiveDescendant);
    sql::bind(st, row.token_hash, now);
    return st.executeStep();
  });
}

}  // namespace

Result<Rotation> rotate_refresh_token(const Pool& pool, std::string_view token_hash, std::string_view client_id,
                                      std::int64_t now, std::int64_t grace, std::int64_t max_pairs,
                                      const TokenPair& pair) {
  using Outcome = Rotation::Outcome;
  // The client the token was issued to, for the log line: a copy may come from another.
  std::string grant_client;
  ORVANE_TRY_ASSIGN(auto rotation, sql::run(pool, "starting refresh rotation", [&](SQLite::Database& db) {
    auto tx = sql::step("starting refresh rotation", [&] { return sql::begin(db); });
    auto row = sql::first_row_step(db, kRefreshByHash, "fetching valid refresh token", read_refresh, token_hash);
    if (!row) return Rotation{};
    grant_client = row->client_id;
    if (!row->revoked && row->expires_at >= now) {
      if (row->client_id != client_id) return Rotation{Outcome::wrong_client, 0};
      if (sql::execute_step(db, kRotateLiveRefresh, "revoking refresh token", now, token_hash) != 1) return Rotation{};
      store_pair(db, pair, row->account_id, row->client_id, std::nullopt, std::string(token_hash));
      sql::step("committing refresh rotation", [&] { tx.commit(); });
      return Rotation{Outcome::rotated, row->account_id};
    }
    if (!row->revoked) return Rotation{};
    auto successors = sql::step("looking up rotated refresh token", [&] {
      SQLite::Statement st(db, kCountSuccessors);
      sql::bind(st, token_hash);
      st.executeStep();
      return st.getColumn(0).getInt64();
    });
    if (successors == 0) return Rotation{};
    if (within_grace(db, *row, client_id, now, grace)) {
      if (successors >= max_pairs) return Rotation{Outcome::exhausted, row->account_id};
      store_pair(db, pair, row->account_id, row->client_id, std::nullopt, std::string(token_hash));
      sql::step("committing refresh rotation", [&] { tx.commit(); });
      return Rotation{Outcome::reissued, row->account_id};
    }
    // Someone holds a token that was already exchanged: end the grant.
    revoke_grant(db, row->account_id, row->client_id);
    sql::step("committing refresh rotation", [&] { tx.commit(); });
    return Rotation{Outcome::reused, row->account_id};
  }));
  struct Said {
    log::Level level;
    std::string_view message;
  };
  auto said = [&]() -> std::optional<Said> {
    switch (rotation.outcome) {
      case Outcome::rotated: return Said{log::Level::Info, "db: rotated refresh token"};
      case Outcome::reissued:
        return Said{log::Level::Info, "db: rotated refresh token presented again within its grace; another pair issued"};
      case Outcome::exhausted:
        return Said{log::Level::Warn, "db: rotated refresh token presented again too often within its grace; refused"};
      case Outcome::reused: return Said{log::Level::Warn, "db: rotated refresh token presented again; grant revoked"};
      case Outcome::invalid:
      case Outcome::wrong_client: break;
    }
    return std::nullopt;
  }();
  if (!said) return rotation;
  // A copy from another client names both: the grant is the one it ended.
  if (grant_client == client_id)
    log::event(said->level, kLogTarget, said->message, {{"account_id", rotation.account_id}, {"client_id", client_id}});
  else
    log::event(said->level, kLogTarget, said->message,
               {{"account_id", rotation.account_id}, {"client_id", grant_client}, {"presented_by", client_id}});
  return rotation;
}

Result<Redemption> redeem_authorization_code(const Pool& pool, std::string_view code_hash, std::int64_t now,
                                             const TokenPair& pair) {
  using Outcome = Redemption::Outcome;
  std::int64_t account_id = 0;
  std::string client_id;
  ORVANE_TRY_ASSIGN(auto outcome, sql::run(pool, "starting code redemption", [&](SQLite::Database& db) {
    auto tx = sql::step("starting code redemption", [&] { return sql::begin(db); });
    auto row = sql::first_row_step(db, kGetCode, "fetching authorization code", read_code, code_hash);
    if (!row) return Outcome::invalid;
    account_id = row->account_id;
    client_id = row->client_id;
    if (row->used) {
      // The code was exchanged before: whoever holds it may hold those tokens too.
      revoke_grant(db, row->account_id, row->client_id);
      sql::step("committing code redemption", [&] { tx.commit(); });
      return Outcome::replayed;
    }
    if (sql::execute_step(db, kConsumeCode, "consuming authorization code", code_hash, now) != 1)
      return Outcome::invalid;
    store_pair(db, pair, row->account_id, row->client_id, row->scope, std::nullopt);
    sql::step("committing code redemption", [&] { tx.commit(); });
    return Outcome::redeemed;
  }));
  if (outcome == Outcome::replayed)
    log::warn(kLogTarget, "db: authorization code presented again; grant revoked",
              {{"account_id", account_id}, {"client_id", client_id}});
  else
    log::info(kLogTarget, "db: consume authorization code", {{"consumed", outcome == Outcome::redeemed}});
  return Redemption{outcome};
}

Result<std::uint64_t> sweep_expired(const Pool& pool) {
  std::int64_t now = now_unix(pool);
  ORVANE_TRY_ASSIGN(int codes, sql::execute(pool, kSweepCodes, "sweeping authorization codes", now));
  ORVANE_TRY_ASSIGN(int access, sql::execute(pool, kSweepAccess, "sweeping access tokens", now));
  ORVANE_TRY_ASSIGN(int refresh, sql::execute(pool, kSweepRefresh, "sweeping refresh tokens", now));
  ORVANE_TRY_ASSIGN(int clients, sql::execute(pool, kSweepUnusedClients, "sweeping unused oauth clients",
                                              now - kUnusedClientLifetime));
  auto removed = static_cast<std::uint64_t>(codes) + static_cast<std::uint64_t>(access) +
                 static_cast<std::uint64_t>(refresh) + static_cast<std::uint64_t>(clients);
  if (removed > 0)
    log::info(kLogTarget, "db: swept expired codes and tokens", {{"removed", removed}});
  else
    log::debug(kLogTarget, "db: sweep found nothing to remove");
  return removed;
}

}  // namespace orvane::web::db
