/*
 * Brings a database's schema up to date and refuses one whose recorded history disagrees with the
 * given list. run_migrations sorts the list and holds one connection; migrate reads the history,
 * checks it and calls apply for each version not recorded; apply runs the script and writes its
 * history row. Failures carry a MigrationFailure, by which incompatible_history tells a foreign
 * history from an ordinary error. The checksum ties each script to the databases it has already
 * been applied to.
 */
#include "web/db/migrations.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <map>
#include <optional>

#include "web/db/sql.h"
#include "web/digest.h"

namespace orvane::web::db {
namespace {

// Shipped text: any change here, comments included, changes the checksum and
// makes existing databases refuse to open. Add a new migration instead.
constexpr std::string_view kInitialSql = R"sql(-- Locally owned identities; a person exists here without any YouTrack instance.
-- Addresses are stored normalised by the writer, so UNIQUE acts case-insensitively.
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    totp_secret_enc BLOB,
    totp_enrolled_at INTEGER,
    totp_last_step INTEGER,
    status TEXT NOT NULL DEFAULT 'active',
    is_admin INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    session_epoch INTEGER NOT NULL DEFAULT 0
);

-- Single-use second-factor recovery codes, stored as SHA-256 hex.
CREATE TABLE account_recovery_codes (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    code_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    used_at INTEGER,
    PRIMARY KEY (account_id, code_hash)
);

-- Clients created by dynamic registration.
CREATE TABLE oauth_clients (
    client_id TEXT NOT NULL PRIMARY KEY,
    client_secret_hash TEXT,
    redirect_uris TEXT NOT NULL,
    client_name TEXT,
    created_at INTEGER NOT NULL,
    metadata TEXT
);

-- Short-lived PKCE authorization codes, by hash, single-use through `used`.
CREATE TABLE authorization_codes (
    code_hash TEXT NOT NULL PRIMARY KEY,
    client_id TEXT NOT NULL REFERENCES oauth_clients(client_id) ON DELETE CASCADE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    redirect_uri TEXT NOT NULL,
    code_challenge TEXT,
    scope TEXT,
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE access_tokens (
    token_hash TEXT NOT NULL PRIMARY KEY,
    client_id TEXT NOT NULL REFERENCES oauth_clients(client_id) ON DELETE CASCADE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    scope TEXT,
    expires_at INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
);

-- `rotated_from` chains a token to the one it replaced.
CREATE TABLE refresh_tokens (
    token_hash TEXT NOT NULL PRIMARY KEY,
    client_id TEXT NOT NULL REFERENCES oauth_clients(client_id) ON DELETE CASCADE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    rotated_from TEXT,
    revoked INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE settings (
    key TEXT NOT NULL PRIMARY KEY,
    value TEXT NOT NULL
);

-- For the sweep's range deletes and the per-account revocations.
CREATE INDEX idx_authorization_codes_expires_at ON authorization_codes (expires_at);
CREATE INDEX idx_access_tokens_expires_at ON access_tokens (expires_at);
CREATE INDEX idx_access_tokens_account_id ON access_tokens (account_id);
CREATE INDEX idx_refresh_tokens_expires_at ON refresh_tokens (expires_at);
CREATE INDEX idx_refresh_tokens_account_id ON refresh_tokens (account_id);
)sql";

// This runs on every call, so it must do nothing when the table exists; editing the columns here
// would not alter tables already made. The table name is written out in each of these statements
// and has to agree with kHistoryTable.
constexpr const char* kCreateHistory =
    "CREATE TABLE IF NOT EXISTS _orvane_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
    "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, checksum BLOB NOT NULL, "
    "execution_time BIGINT NOT NULL)";
constexpr const char* kFirstFailed = "SELECT version FROM _orvane_migrations WHERE success = false ORDER BY version LIMIT 1";
constexpr const char* kApplied = "SELECT version, checksum FROM _orvane_migrations ORDER BY version";
// The duration is not known until the script has committed, so the row goes in with -1 and
// kSetTime replaces that afterwards.
constexpr const char* kRecord =
    "INSERT INTO _orvane_migrations (version, description, success, checksum, execution_time) VALUES (?, ?, TRUE, ?, -1)";
constexpr const char* kSetTime = "UPDATE _orvane_migrations SET execution_time = ? WHERE version = ?";

using Kind = MigrationFailure::Kind;

Error failure(Kind kind, std::int64_t version, std::string message) {
  return Error::with_detail(std::move(message), MigrationFailure{kind, version});
}

Status apply(SQLite::Database& db, const Migration& m) {
  auto started = std::chrono::steady_clock::now();
  try {
    std::optional<SQLite::Transaction> tx;
    // IMMEDIATE takes the write lock at once, so a locked database fails here before any of the
    // script has run. An exception before the commit destroys tx, which rolls back the script and
    // its history row together.
    if (m.in_transaction) tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(m.sql);
    SQLite::Statement record(db, kRecord);
    sql::bind(record, m.version, m.description, sql::Blob{m.checksum});
    record.exec();
    if (tx) tx->commit();
  } catch (const std::exception& e) {
    return fail(failure(Kind::execute, m.version, fmt::format("while executing migration {}: {}", m.version, e.what())));
  }
  // The time is in nanoseconds and includes the commit. The migration is already applied here: if
  // storing the time fails, this run reports an error, but the next one finds the row and skips
  // the script.
  auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  try {
    SQLite::Statement set_time(db, kSetTime);
    sql::bind(set_time, static_cast<std::int64_t>(took.count()), m.version);
    set_time.exec();
  } catch (const std::exception& e) {
    return fail(failure(Kind::database, 0, e.what()));
  }
  return {};
}

Status migrate(SQLite::Database& db, const std::vector<Migration>& migrations) {
  std::map<std::int64_t, std::string> applied;
  try {
    db.exec(kCreateHistory);
    // kRecord writes only TRUE, so a false row was put there by something else. The lowest such
    // version is reported before any script runs.
    SQLite::Statement first_failed(db, kFirstFailed);
    if (first_failed.executeStep()) {
      auto version = first_failed.getColumn(0).getInt64();
      return fail(failure(Kind::failed, version, fmt::format("migration {} is recorded as failed", version)));
    }
    SQLite::Statement rows(db, kApplied);
    while (rows.executeStep()) applied[rows.getColumn(0).getInt64()] = sql::get_blob(rows, "checksum");
  } catch (const std::exception& e) {
    return fail(failure(Kind::database, 0, e.what()));
  }
  // Every recorded version is looked up before the first script runs, so a database from a newer
  // build is refused with its schema unchanged. With 1, 1000 and 2000 recorded but only 1 and 1000
  // given, 2000 is reported.
  for (const auto& [version, checksum] : applied) {
    bool known = std::any_of(migrations.begin(), migrations.end(), [&](const Migration& m) { return m.version == version; });
    if (!known)
      return fail(failure(Kind::unknown, version,
                          fmt::format("migration {} was applied to this database but is not known to this build", version)));
  }
  for (const auto& m : migrations) {
    // What counts is whether this version is recorded, not which is the highest: with 1 and 1000
    // recorded and 1, 2 and 1000 given, 2 is still applied.
    if (auto it = applied.find(m.version); it != applied.end()) {
      if (it->second != m.checksum)
        return fail(failure(Kind::changed, m.version,
                            fmt::format("migration {} was applied with a different text than this build's", m.version)));
      continue;
    }
    ORVANE_TRY(apply(db, m));
  }
  return {};
}

}  // namespace

Migration Migration::make(std::int64_t version, std::string description, std::string sql) {
  Migration m;
  m.version = version;
  m.description = std::move(description);
  // The hash must be taken before `sql` is moved from. It covers the script alone, so a
  // description can be reworded without existing databases being refused.
  m.checksum = digest::sha384(sql);
  m.sql = std::move(sql);
  return m;
}

std::vector<Migration> generic_migrations() {
  std::vector<Migration> list;
  list.push_back(Migration::make(1, "initial", std::string(kInitialSql)));
  return list;
}

Status run_migrations(const Pool& pool, std::vector<Migration> migrations) {
  std::stable_sort(migrations.begin(), migrations.end(),
                   [](const Migration& a, const Migration& b) { return a.version < b.version; });
  // The lease is held until migrate returns, which keeps all statements and transactions on one
  // connection. Failing to get one is reported as `database` with version 0, so it is not mistaken
  // for a history mismatch.
  auto lease = pool.acquire();
  if (!lease) return fail(failure(Kind::database, 0, lease.error().to_string()));
  return migrate(lease->db(), migrations);
}

}  // namespace orvane::web::db
