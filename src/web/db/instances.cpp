/*
 * Keeps at most one YouTrack binding per account and answers the pages' questions about it. The
 * free functions each run one statement on the pool and log the outcome without the token;
 * YouTrackInstances puts the UpstreamDirectory interface over the same table. The token passes
 * through sealed in both directions, so sealing and opening it are the caller's part. An account
 * without a row is a normal answer throughout, not an error.
 */
#include "web/db/instances.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/url.h"
#include "web/db/common.h"
#include "web/db/sql.h"

namespace orvane::web::db {
namespace {

// Shipped text: never change it, add a migration instead.
constexpr std::string_view kInstanceSql = R"sql(-- At most one YouTrack instance per account; the token is stored sealed.
CREATE TABLE youtrack_instances (
    account_id INTEGER NOT NULL PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    base_url TEXT NOT NULL,
    token_enc BLOB NOT NULL,
    label TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    verified_at INTEGER
);
)sql";

constexpr const char* kGet = "SELECT * FROM youtrack_instances WHERE account_id = ?";
// created_at is left out of the update, so a binding stored at 100 and replaced at 200 ends with
// created_at 100 and updated_at 200. verified_at goes back to NULL because an earlier test says
// nothing about the new URL or token.
constexpr const char* kUpsert =
    "INSERT INTO youtrack_instances (account_id, base_url, token_enc, label, created_at, updated_at, verified_at) "
    "VALUES (?, ?, ?, ?, ?, ?, NULL) ON CONFLICT(account_id) DO UPDATE SET base_url = excluded.base_url, "
    "token_enc = excluded.token_enc, label = excluded.label, updated_at = excluded.updated_at, verified_at = NULL";
constexpr const char* kDelete = "DELETE FROM youtrack_instances WHERE account_id = ?";
constexpr const char* kMarkVerified = "UPDATE youtrack_instances SET verified_at = ? WHERE account_id = ?";
constexpr const char* kConnectedIds = "SELECT account_id FROM youtrack_instances";

// Columns are read by name, so the order in which `SELECT *` gives them does not matter. label and
// verified_at need the optional readers because these two columns may be NULL.
YouTrackInstance read_instance(const SQLite::Statement& st) {
  YouTrackInstance row;
  row.account_id = sql::get_int(st, "account_id");
  row.base_url = sql::get_text(st, "base_url");
  row.token_enc = sql::get_blob(st, "token_enc");
  row.label = sql::get_optional_text(st, "label");
  row.created_at = sql::get_int(st, "created_at");
  row.updated_at = sql::get_int(st, "updated_at");
  row.verified_at = sql::get_optional_int(st, "verified_at");
  return row;
}

}  // namespace

std::vector<Migration> instance_migrations() {
  std::vector<Migration> list;
  list.push_back(Migration::make(1000, "youtrack instance", std::string(kInstanceSql)));
  return list;
}

Result<std::optional<YouTrackInstance>> get_youtrack_instance(const Pool& pool, std::int64_t account_id) {
  ORVANE_TRY_ASSIGN(auto row, sql::first_row(pool, kGet, "fetching youtrack instance", read_instance, account_id));
  log::debug(kInstanceLogTarget, "db: get youtrack instance", {{"account_id", account_id}, {"found", row.has_value()}});
  return row;
}

Status upsert_youtrack_instance(const Pool& pool, std::int64_t account_id, std::string_view base_url,
                                std::string_view token_enc, const std::optional<std::string>& label) {
  std::int64_t now = now_unix(pool);
  ORVANE_TRY(sql::execute(pool, kUpsert, "storing youtrack instance", account_id, base_url, sql::Blob{token_enc}, label,
                          now, now));
  // The row keeps the URL as given; only the logged copy goes through redact_userinfo, since a URL
  // can carry a user name and password.
  log::info(kInstanceLogTarget, "db: stored youtrack instance",
            {{"account_id", account_id}, {"base_url", url::redact_userinfo(base_url)}});
  return {};
}

Result<bool> delete_youtrack_instance(const Pool& pool, std::int64_t account_id) {
  ORVANE_TRY_ASSIGN(int removed, sql::execute(pool, kDelete, "deleting youtrack instance", account_id));
  // account_id is the primary key, so the count is 0 or 1, and a repeated delete gives false
  // instead of an error.
  bool deleted = removed > 0;
  log::info(kInstanceLogTarget, "db: delete youtrack instance", {{"account_id", account_id}, {"deleted", deleted}});
  return deleted;
}

Status mark_youtrack_instance_verified(const Pool& pool, std::int64_t account_id) {
  std::int64_t now = now_unix(pool);
  // The row count is not looked at: for an account without a binding this updates nothing and
  // still succeeds. updated_at is left alone, as it tells when the binding was stored.
  ORVANE_TRY(sql::execute(pool, kMarkVerified, "marking youtrack instance verified", now, account_id));
  log::debug(kInstanceLogTarget, "db: marked youtrack instance verified", {{"account_id", account_id}});
  return {};
}

Result<bool> YouTrackInstances::is_connected(const Pool& pool, std::int64_t account_id) const {
  ORVANE_TRY_ASSIGN(auto row, get_youtrack_instance(pool, account_id));
  return row.has_value();
}

Result<std::set<std::int64_t>> YouTrackInstances::connected_account_ids(const Pool& pool) const {
  return sql::run(pool, "listing connected account ids", [&](SQLite::Database& db) {
    // One query fetches the whole set, so a caller with many accounts need not ask is_connected
    // for each.
    SQLite::Statement st(db, kConnectedIds);
    std::set<std::int64_t> ids;
    while (st.executeStep()) ids.insert(sql::get_int(st, "account_id"));
    return ids;
  });
}

std::string YouTrackInstances::settings_path() const { return "/instance"; }

std::string YouTrackInstances::not_configured_message(std::string_view settings_url) const {
  return fmt::format(
      "This account has no YouTrack instance yet, so there is nothing to call. Add one (base URL + permanent token) "
      "at {}, then try again.",
      settings_url);
}

std::string YouTrackInstances::unreadable_token_message(std::string_view settings_url) const {
  return fmt::format(
      "The YouTrack token stored for this account can no longer be read by this service (its encryption key has "
      "changed), so it must be entered again. Enter the base URL and permanent token at {}, then try again.",
      settings_url);
}

}  // namespace orvane::web::db
