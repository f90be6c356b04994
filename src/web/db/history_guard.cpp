/*
 * Opens the service's database and turns a rejected migration history into instructions for the
 * operator. open_pool hands the combined migration list to open_with; on failure it looks for a
 * MigrationFailure in the error, may probe the file for the older tables, and builds the text from
 * both answers. The probe uses a connection of its own, and if it fails only the wording changes,
 * not the refusal.
 */
#include "web/db/history_guard.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/text.h"
#include "web/db/accounts.h"
#include "web/db/instances.h"
#include "web/db/migrations.h"
#include "web/db/oauth.h"
#include "web/db/open.h"
#include "web/db/sql.h"

namespace orvane::web::db {

std::vector<Migration> service_migrations() {
  std::vector<Migration> list = instance_migrations();
  // The order of appending does not matter, since run_migrations sorts by version, but a version
  // must not occur twice across the lists: on a new database the second would break the history
  // table's primary key.
  for (auto& m : staged_totp_migrations()) list.push_back(std::move(m));
  for (auto& m : oauth_migrations()) list.push_back(std::move(m));
  return list;
}

Result<Pool> open_pool(std::string_view url, PoolLimits limits) {
  auto pool = open_with(url, service_migrations(), limits);
  if (pool) return pool;
  auto mismatch = incompatible_history(pool.error());
  if (!mismatch) return pool;
  // Only a changed migration 1 can mean the older schema, so the file is reopened in that case
  // alone.
  bool legacy = mismatch->changed_checksum && mismatch->version == 1 && has_legacy_hub_schema(url);
  return fail(incompatible_history_message(url, mismatch->version, legacy));
}

std::optional<HistoryMismatch> incompatible_history(const Error& error) {
  const auto* failure = error.detail<MigrationFailure>();
  if (!failure) return std::nullopt;
  // Execution and general database failures take the default: they do not show a foreign history,
  // so open_pool passes them on. A new Kind would land there too until it gets a case.
  switch (failure->kind) {
    case MigrationFailure::Kind::changed: return HistoryMismatch{failure->version, true};
    case MigrationFailure::Kind::unknown:
    case MigrationFailure::Kind::failed: return HistoryMismatch{failure->version, false};
    default: return std::nullopt;
  }
}

bool has_legacy_hub_schema(std::string_view url) {
  auto options = parse_url(url);
  if (!options) return false;
  try {
    // Read-only and never created: the probe must leave no trace.
    // An in-memory database is new and empty here, so it holds no legacy tables.
    if (options->in_memory) return false;
    SQLite::Database db(options->path, SQLITE_OPEN_READONLY);
    SQLite::Statement count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (?, ?, ?)");
    sql::bind(count, "hub_tokens", "allowlist", "users");
    if (!count.executeStep()) return false;
    // Table names are unique within a schema, so 3 means each name was found; a `users` table
    // alone gives 1 and does not count as legacy.
    return count.getColumn(0).getInt64() == 3;
  } catch (const std::exception&) {
    return false;
  }
}

std::string incompatible_history_message(std::string_view url, std::int64_t version, bool legacy_schema) {
  auto options = parse_url(url);
  // The path goes into a command meant for a shell, so it is made into one word first; a URL that
  // does not parse is used whole in its place.
  std::string path = orvane::text::shell_word(options ? options->path : std::string(url));
  std::string reason =
      legacy_schema
          ? fmt::format("This database uses the pre-ORVANE-73 Hub-keyed schema: it still carries the `{}`, `{}`, and "
                        "`{}` tables, which the local-account model replaced wholesale, so there is no row-level "
                        "upgrade path from it.",
                        "hub_tokens", "allowlist", "users")
          : std::string("Its recorded migration history does not match the one this build ships, so the schema cannot "
                        "be reconciled in place.");
  std::string_view suffix = legacy_schema ? "pre-orvane-73" : "incompatible";
  return fmt::format(
      "the SQLite state database at {} was written by an incompatible build and cannot be migrated in place "
      "(migration {} failed validation). {}"
      "\n\nRemedy: stop the service, move the file aside, and start again on a fresh database:"
      "\n\n    mv {} {}.{}"
      "\n\nNothing carries over: accounts, stored YouTrack instance tokens, OAuth clients, and browser sessions all "
      "have to be recreated. After the restart, sign up again at /signup and re-add each account's YouTrack base URL "
      "and permanent token at /instance. Keep the same ORVANE_MCP_MASTER_KEY and ORVANE_MCP_SESSION_KEY as before; "
      "they are still required, and reusing them costs nothing even though the old file's contents are gone."
      "\n\nThe existing file is left untouched: nothing is deleted or renamed for you. See the troubleshooting table "
      "in docs/deployment.md.",
      url, version, reason, path, path, suffix);
}

}  // namespace orvane::web::db
