/*
 * Keeps the stored state of an OAuth server in SQLite and decides, inside the database, what a
 * presented code or refresh token is worth. Simple lookups and inserts run one statement each,
 * while issuing a code, redeeming one and rotating a refresh token each run several under one
 * transaction, so a step that fails undoes the ones before it. A redeemed code yields the first
 * token pair of a sign-in. Each rotation then links its new refresh token to the old one, and
 * later calls read those links to tell a client's retry from reuse. Revoked and used rows stay
 * stored until the sweep deletes them, because recognising a second presentation depends on them.
 */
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

// Shipped text: never change it, add a migration instead.
constexpr std::string_view kChainSql = R"sql(-- Every refresh token of one sign-in carries the hash of its first: the copies handed out within a grace end once the sign-in moves on.
ALTER TABLE refresh_tokens ADD COLUMN chain TEXT;
-- The access token handed out with it: while that one is valid, its calls may still be in flight.
ALTER TABLE refresh_tokens ADD COLUMN access_hash TEXT;
-- Set when it was ended unused as its sign-in moved on: presented again, it is a stolen copy.
ALTER TABLE refresh_tokens ADD COLUMN superseded_at INTEGER;
-- Tokens stored before: each chain followed down from its first token still stored.
WITH RECURSIVE down(token_hash, chain) AS (
  SELECT token_hash, token_hash FROM refresh_tokens
   WHERE rotated_from IS NULL OR rotated_from NOT IN (SELECT token_hash FROM refresh_tokens)
  UNION ALL
  SELECT r.token_hash, down.chain FROM refresh_tokens r JOIN down ON r.rotated_from = down.token_hash)
UPDATE refresh_tokens SET chain = down.chain FROM down WHERE down.token_hash = refresh_tokens.token_hash;
CREATE INDEX idx_refresh_tokens_live_chain ON refresh_tokens (chain) WHERE revoked = 0;
)sql";

constexpr const char* kGetClient = "SELECT * FROM oauth_clients WHERE client_id = ?";
constexpr const char* kInsertClient =
    "INSERT INTO oauth_clients (client_id, client_secret_hash, redirect_uris, client_name, created_at, metadata) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertCode =
    "INSERT INTO authorization_codes (code_hash, client_id, account_id, redirect_uri, code_challenge, scope, "
    "expires_at, used) VALUES (?, ?, ?, ?, ?, ?, ?, 0)";
// The second condition turns this into a write only for the first code of a client; for later
// codes it matches no row, which callers must not take for a failure.
constexpr const char* kMarkClientIssued =
    "UPDATE oauth_clients SET code_issued = 1 WHERE client_id = ? AND code_issued = 0";
constexpr const char* kGetCode = "SELECT * FROM authorization_codes WHERE code_hash = ?";
// Check and mark are one statement, so two callers cannot both see the code as unused. With
// expires_at 1000 it still matches at now 1000 and no longer at 1001.
constexpr const char* kConsumeCode =
    "UPDATE authorization_codes SET used = 1 WHERE code_hash = ? AND used = 0 AND expires_at >= ?";
constexpr const char* kInsertAccess =
    "INSERT INTO access_tokens (token_hash, client_id, account_id, scope, expires_at, revoked) "
    "VALUES (?, ?, ?, ?, ?, 0)";
constexpr const char* kValidAccess =
    "SELECT * FROM access_tokens WHERE token_hash = ? AND revoked = 0 AND expires_at >= ?";
// A successor joins its predecessor's chain; the first of a sign-in starts its own.
constexpr const char* kInsertRefresh =
    "INSERT INTO refresh_tokens (token_hash, client_id, account_id, expires_at, rotated_from, revoked, chain, "
    "access_hash) VALUES (?1, ?2, ?3, ?4, ?5, 0, COALESCE((SELECT chain FROM refresh_tokens WHERE token_hash = ?5), "
    "?1), ?6)";
constexpr const char* kValidRefresh =
    "SELECT * FROM refresh_tokens WHERE token_hash = ? AND revoked = 0 AND expires_at >= ?";
// Sets neither rotated_at nor superseded_at, so a token ended this way is not counted as spent: if
// it has no successor, presenting it again leaves the grant alone.
constexpr const char* kRevokeRefresh = "UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?";
constexpr const char* kRefreshByHash = "SELECT * FROM refresh_tokens WHERE token_hash = ?";
// The same ?1 is both the rotation time and the expiry limit. Rows already revoked are left out,
// so rotated_at keeps the time of the first exchange and a grace period cannot be restarted.
constexpr const char* kRotateLiveRefresh =
    "UPDATE refresh_tokens SET revoked = 1, rotated_at = ?1 WHERE token_hash = ?2 AND revoked = 0 AND expires_at >= ?1";
// The live tokens of a chain that no call can still be using: the access token
// handed out with them has ended, or the grace in which they were handed out
// is over (a token stored without its access token counts by the grace alone);
// never the pair just handed out.
constexpr const char* kSupersedeChain =
    "UPDATE refresh_tokens SET revoked = 1, superseded_at = ?1 WHERE chain = ?2 AND revoked = 0 AND expires_at >= ?1 "
    "AND token_hash != ?4 AND NOT ((access_hash IS NULL OR EXISTS (SELECT 1 FROM access_tokens a WHERE a.token_hash = "
    "refresh_tokens.access_hash AND a.revoked = 0 AND a.expires_at >= ?1)) AND EXISTS (SELECT 1 FROM refresh_tokens p "
    "WHERE p.token_hash = refresh_tokens.rotated_from AND p.rotated_at > ?1 - ?3))";
// Counts revoked successors too, since this is about how many pairs a token has ever led to among
// the rows still stored, not how many remain usable.
constexpr const char* kCountSuccessors = "SELECT COUNT(*) FROM refresh_tokens WHERE rotated_from = ?";
// Walks through revoked tokens and tests liveness only at the end: if A led to B and B to C, A has
// a live descendant through C although B is revoked. UNION rather than UNION ALL drops rows
// already seen, so the walk ends even if the links formed a loop.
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
// The strict comparison is the exact complement of the `expires_at >= ?` used for validity: a row
// with expires_at equal to now is still valid and is kept. The two token sweeps below follow the
// same rule.
constexpr const char* kSweepCodes = "DELETE FROM authorization_codes WHERE expires_at < ?";
constexpr const char* kSweepAccess = "DELETE FROM access_tokens WHERE expires_at < ?";
constexpr const char* kSweepRefresh = "DELETE FROM refresh_tokens WHERE expires_at < ?";
// Inclusive, unlike the expiry sweeps: a client created at 1000 goes once now reaches 87400, as
// 87400 - 86400 = 1000.
constexpr const char* kSweepUnusedClients = "DELETE FROM oauth_clients WHERE code_issued = 0 AND created_at <= ?";

// Columns are read by name, so the `SELECT *` statements keep working when a migration appends
// columns. A column that may be NULL has to go through the optional getters, here and in the
// readers below.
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

// The access_hash column is not carried into the struct; it is used only inside kSupersedeChain,
// which compares it with access_tokens directly.
RefreshToken read_refresh(const SQLite::Statement& st) {
  RefreshToken t;
  t.token_hash = sql::get_text(st, "token_hash");
  t.client_id = sql::get_text(st, "client_id");
  t.account_id = sql::get_int(st, "account_id");
  t.expires_at = sql::get_int(st, "expires_at");
  t.rotated_from = sql::get_optional_text(st, "rotated_from");
  t.revoked = sql::get_bool(st, "revoked");
  t.rotated_at = sql::get_optional_int(st, "rotated_at");
  t.chain = sql::get_optional_text(st, "chain");
  t.superseded_at = sql::get_optional_int(st, "superseded_at");
  return t;
}

// Inside an open transaction: every live token of the account's grant to the client.
void revoke_grant(SQLite::Database& db, std::int64_t account_id, std::string_view client_id) {
  // Matches by account and client, not by chain, so separate sign-ins of the same account through
  // the same client all end together.
  sql::execute_step(db, kRevokeGrantAccess, "revoking grant access tokens", account_id, client_id);
  sql::execute_step(db, kRevokeGrantRefresh, "revoking grant refresh tokens", account_id, client_id);
}

// Inside an open transaction: `pair` for the account's grant to the client.
void store_pair(SQLite::Database& db, const TokenPair& pair, std::int64_t account_id, std::string_view client_id,
                const std::optional<std::string>& scope, const std::optional<std::string>& rotated_from) {
  sql::execute_step(db, kInsertAccess, "inserting access token", pair.access_hash, client_id, account_id, scope,
                    pair.access_expires_at);
  // Passing the access hash ties the two rows together, which later lets kSupersedeChain tell
  // whether calls made with this pair may still be running. Without `rotated_from` the chain
  // subquery finds no row and the refresh token's own hash becomes the chain.
  sql::execute_step(db, kInsertRefresh, "inserting refresh token", pair.refresh_hash, client_id, account_id,
                    pair.refresh_expires_at, rotated_from, pair.access_hash);
}

}  // namespace

// The order matters: 1004 walks the rotated_from links that 1003 indexes, and the columns added by
// all three are read by name above, so the readers need a fully migrated database.
std::vector<Migration> oauth_migrations() {
  std::vector<Migration> list;
  list.push_back(Migration::make(1002, "client code issued", std::string(kClientCodeSql)));
  list.push_back(Migration::make(1003, "refresh token rotated at", std::string(kRotatedAtSql)));
  list.push_back(Migration::make(1004, "refresh token chain", std::string(kChainSql)));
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
  // code_issued is not listed, so it takes its default of 0 and the client counts as unused until
  // insert_authorization_code marks it. created_at comes from now_unix, the same clock
  // sweep_expired measures the client's age with.
  ORVANE_TRY(sql::execute(pool, kInsertClient, "inserting oauth client", client_id, client_secret_hash, redirect_uris,
                     client_name, now_unix(pool), metadata));
  log::info(kLogTarget, "db: registered oauth client", {{"client_id", client_id}});
  return {};
}

Status insert_authorization_code(const Pool& pool, std::string_view code_hash, std::string_view client_id,
                                 std::int64_t account_id, std::string_view redirect_uri,
                                 const std::optional<std::string>& code_challenge,
                                 const std::optional<std::string>& scope, std::int64_t expires_at) {
  // Code and mark are stored together or not at all. If the code were kept without the mark, the
  // sweep could delete the client while its code is still waiting to be redeemed.
  ORVANE_TRY(sql::write(pool, "inserting authorization code", [&](SQLite::Database& db) {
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

// Unknown, used and expired codes all change zero rows and so give false, which is a normal answer
// and not an error. It does not end the grant on a replay; redeem_authorization_code does that.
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
  // The empty last argument leaves access_hash NULL, so a later rotation judges this token by its
  // predecessor's grace alone.
  ORVANE_TRY(sql::execute(pool, kInsertRefresh, "inserting refresh token", token_hash, client_id, account_id, expires_at,
                     rotated_from, std::optional<std::string>{}));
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

// The number of changed rows is ignored, so revoking an unknown or already revoked token also
// succeeds. Tokens descending from it and the access token issued with it are untouched.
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
  // The end of the grace is exclusive: rotated at 1000 with a grace of 30, a token passes at 1029
  // and fails at 1030. rotated_at is tested before it is read, so a token without one has no grace
  // at all.
  if (row.client_id != client_id || !row.rotated_at || now >= *row.rotated_at + grace || row.expires_at < now)
    return false;
  // A ban, a forced sign-out or a detected reuse since has revoked every token after it.
  return sql::step("looking up rotated refresh token", [&] {
    SQLite::Statement st(db, kHasLiveDescendant);
    sql::bind(st, row.token_hash, now);
    // The query yields a row only if a live descendant exists, so the result of the step is itself
    // the answer.
    return st.executeStep();
  });
}

// Inside an open transaction: the live token `row` exchanged for `pair`, and
// the tokens of its sign-in that no call can still be using ended.
std::optional<Rotation> rotate_live(SQLite::Database& db, const RefreshToken& row, std::int64_t now,
                                    std::int64_t grace, const TokenPair& pair) {
  // Must come before the other two steps. Once revoked, the presented token no longer matches
  // kSupersedeChain, which would otherwise be able to mark it as ended unused and count it. When
  // no row changes, the caller returns without committing.
  if (sql::execute_step(db, kRotateLiveRefresh, "revoking refresh token", now, row.token_hash) != 1)
    return std::nullopt;
  // The new access token is stored without a scope, since refresh token rows hold none to copy.
  store_pair(db, pair, row.account_id, row.client_id, std::nullopt, row.token_hash);
  // Say A was rotated to B at 1000, C was reissued from A at 1010, and the grace is 30. Rotating B
  // at 1020 spares C while its access token is valid, because 1000 > 990; at 1030 the test is 1000
  // > 1000 and C is ended. The new refresh hash is passed to exclude the fresh token, which with a
  // grace of 0 would fail the same test at once.
  const std::int64_t ended = sql::execute_step(db, kSupersedeChain, "ending unused refresh tokens", now,
                                               row.chain.value_or(row.token_hash), grace, pair.refresh_hash);
  return Rotation{Rotation::Outcome::rotated, row.account_id, ended};
}

// Inside an open transaction: what the revoked token `row` presented by
// `client_id` gets: another pair within its grace, the grant's end when it
// was spent (rotated, or ended unused), nothing when it was revoked otherwise.
Rotation present_revoked(SQLite::Database& db, const RefreshToken& row, std::string_view client_id, std::int64_t now,
                         std::int64_t grace, std::int64_t max_pairs, const TokenPair& pair) {
  using Outcome = Rotation::Outcome;
  // Whether a token was rotated is judged by its successors and not by rotated_at, which is absent
  // on tokens rotated before that column existed. COUNT returns one row even when nothing matches,
  // so the column can be read without testing the step.
  auto successors = sql::step("looking up rotated refresh token", [&] {
    SQLite::Statement st(db, kCountSuccessors);
    sql::bind(st, row.token_hash);
    st.executeStep();
    return st.getColumn(0).getInt64();
  });
  // Revoked without having been spent, for instance by revoke_refresh_token or along with its
  // whole grant. It proves no reuse, so nothing more is revoked.
  if (successors == 0 && !row.superseded_at) return Rotation{};
  // A mismatched client fails this test as well, so a rotated token shown by another client falls
  // through to the revocation even seconds after its rotation.
  if (successors > 0 && within_grace(db, row, client_id, now, grace)) {
    // The first rotation counts: with max_pairs 3, two more pairs are issued and the next request,
    // finding 3 successors, is refused. The grant survives, so the pairs already handed out keep
    // working.
    if (successors >= max_pairs) return Rotation{Outcome::exhausted, row.account_id};
    // rotated_at of the presented token is left as it is, so repeated retries do not lengthen its
    // grace.
    store_pair(db, pair, row.account_id, row.client_id, std::nullopt, row.token_hash);
    return Rotation{Outcome::reissued, row.account_id};
  }
  // Someone holds a token that was already spent: end the grant.
  revoke_grant(db, row.account_id, row.client_id);
  // Rotation and superseding both require revoked = 0, and nothing here resets that flag, so
  // superseded_at reliably tells which way the token was spent. `row` was read before the
  // revocation, which does not alter that column anyway.
  return Rotation{row.superseded_at ? Outcome::superseded : Outcome::reused, row.account_id};
}

// `message` is a view and owns nothing; said_of fills it only with string literals, which outlive
// every use.
struct Said {
  log::Level level;
  std::string_view message;
};

// Empty means nothing is logged, which holds for invalid and wrong_client. The switch has no
// default, so compilers can warn when a new outcome is not handled.
std::optional<Said> said_of(Rotation::Outcome outcome) {
  using Outcome = Rotation::Outcome;
  switch (outcome) {
    case Outcome::rotated: return Said{log::Level::Info, "db: rotated refresh token"};
    case Outcome::reissued:
      return Said{log::Level::Info, "db: rotated refresh token presented again within its grace; another pair issued"};
    case Outcome::exhausted:
      return Said{log::Level::Warn, "db: rotated refresh token presented again too often within its grace; refused"};
    case Outcome::reused: return Said{log::Level::Warn, "db: rotated refresh token presented again; grant revoked"};
    case Outcome::superseded:
      return Said{log::Level::Warn, "db: refresh token ended unused presented again; grant revoked"};
    case Outcome::invalid:
    case Outcome::wrong_client: break;
  }
  return std::nullopt;
}

}  // namespace

Result<Rotation> rotate_refresh_token(const Pool& pool, std::string_view token_hash, std::string_view client_id,
                                      std::int64_t now, std::int64_t grace, std::int64_t max_pairs,
                                      const TokenPair& pair) {
  using Outcome = Rotation::Outcome;
  // The client the token was issued to, for the log line: a copy may come from another.
  std::string grant_client;
  ORVANE_TRY_ASSIGN(auto rotation, sql::write(pool, "starting refresh rotation", [&](SQLite::Database& db) {
    // The write lock is taken before the row is read. Two calls presenting the same live token
    // therefore run one after the other, and the second finds it revoked and is handled as a retry
    // or a reuse instead of rotating it again.
    auto tx = sql::step("starting refresh rotation", [&] { return sql::begin(db); });
    // Looks the token up whatever its state, because a revoked row must be told apart from an
    // unknown one.
    auto row = sql::first_row_step(db, kRefreshByHash, "fetching valid refresh token", read_refresh, token_hash);
    if (!row) return Rotation{};
    grant_client = row->client_id;
    std::optional<Rotation> done;
    // A token that expired without being revoked enters neither branch, leaves `done` empty and
    // ends as invalid. A revoked one is examined even after it has expired, and with its grace
    // then refused it can still end the grant.
    if (!row->revoked && row->expires_at >= now) {
      // Checked only for live tokens, and returning here drops the transaction without a commit.
      // For a revoked token the client is weighed in within_grace instead.
      if (row->client_id != client_id) return Rotation{Outcome::wrong_client, 0};
      done = rotate_live(db, *row, now, grace, pair);
    } else if (row->revoked) {
      done = present_revoked(db, *row, client_id, now, grace, max_pairs, pair);
    }
    // These outcomes changed nothing, so the transaction is left to roll back. Reused and
    // superseded must go on to the commit, since the revocation they report would otherwise be
    // undone.
    if (!done || done->outcome == Outcome::invalid || done->outcome == Outcome::exhausted)
      return done.value_or(Rotation{});
    sql::step("committing refresh rotation", [&] { tx.commit(); });
    return *done;
  }));
  // Logged only after the transaction has ended, so a line about issued or revoked tokens never
  // describes work that was rolled back.
  auto said = said_of(rotation.outcome);
  if (!said) return rotation;
  // A copy from another client names both: the grant is the one it ended.
  if (grant_client == client_id)
    log::event(said->level, kLogTarget, said->message, {{"account_id", rotation.account_id}, {"client_id", client_id}});
  else
    log::event(said->level, kLogTarget, said->message,
               {{"account_id", rotation.account_id}, {"client_id", grant_client}, {"presented_by", client_id}});
  if (rotation.ended > 0)
    log::info(kLogTarget, "db: refresh tokens of the sign-in ended unused",
              {{"account_id", rotation.account_id}, {"client_id", client_id}, {"ended", rotation.ended}});
  return rotation;
}

Result<Redemption> redeem_authorization_code(const Pool& pool, std::string_view code_hash, std::int64_t now,
                                             const TokenPair& pair) {
  using Outcome = Redemption::Outcome;
  // Copied out of the transaction because its result is only the outcome, while the replay warning
  // below needs to name the grant.
  std::int64_t account_id = 0;
  std::string client_id;
  ORVANE_TRY_ASSIGN(auto outcome, sql::write(pool, "starting code redemption", [&](SQLite::Database& db) {
    auto tx = sql::step("starting code redemption", [&] { return sql::begin(db); });
    auto row = sql::first_row_step(db, kGetCode, "fetching authorization code", read_code, code_hash);
    if (!row) return Outcome::invalid;
    account_id = row->account_id;
    client_id = row->client_id;
    // Tested before expiry: a used code presented after it expired still ends the grant, as long
    // as the sweep has not deleted its row.
    if (row->used) {
      // The code was exchanged before: whoever holds it may hold those tokens too.
      revoke_grant(db, row->account_id, row->client_id);
      // This path returns early but has to commit first, or the revocation would be rolled back.
      sql::step("committing code redemption", [&] { tx.commit(); });
      return Outcome::replayed;
    }
    // The row is known to be unused here, so a count other than 1 means the code has expired.
    // Consuming before storing the pair keeps an expired code from yielding tokens.
    if (sql::execute_step(db, kConsumeCode, "consuming authorization code", code_hash, now) != 1)
      return Outcome::invalid;
    // The empty last argument says there is no predecessor: this refresh token becomes the first
    // of its sign-in and names the chain.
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
  // Read once, so all four deletions use the same moment. Each takes effect by itself: if a later
  // one fails, rows already deleted stay deleted and the caller gets the error instead of a count.
  std::int64_t now = now_unix(pool);
  ORVANE_TRY_ASSIGN(int codes, sql::execute(pool, kSweepCodes, "sweeping authorization codes", now));
  ORVANE_TRY_ASSIGN(int access, sql::execute(pool, kSweepAccess, "sweeping access tokens", now));
  ORVANE_TRY_ASSIGN(int refresh, sql::execute(pool, kSweepRefresh, "sweeping refresh tokens", now));
  ORVANE_TRY_ASSIGN(int clients, sql::execute(pool, kSweepUnusedClients, "sweeping unused oauth clients",
                                              now - kUnusedClientLifetime));
  // Each count is widened before adding, so the sum cannot overflow an int.
  auto removed = static_cast<std::uint64_t>(codes) + static_cast<std::uint64_t>(access) +
                 static_cast<std::uint64_t>(refresh) + static_cast<std::uint64_t>(clients);
  if (removed > 0)
    log::info(kLogTarget, "db: swept expired codes and tokens", {{"removed", removed}});
  else
    log::debug(kLogTarget, "db: sweep found nothing to remove");
  return removed;
}

}  // namespace orvane::web::db
