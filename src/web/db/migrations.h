// Versioned schema migrations compiled into the program, and the runner that
// brings a database up to date. The history table records every applied
// migration with the SHA-384 of its exact text, so a database written by a
// build whose migration text differs in any byte is recognised.
//
// Versions 1-999 are the web package's generic migrations; products add
// theirs from 1000 on, so they run after every generic one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "web/db/pool.h"

namespace orvane::web::db {

// The table that records applied migrations, beside the schema's own tables.
inline constexpr std::string_view kHistoryTable = "_orvane_migrations";

struct Migration {
  std::int64_t version = 0;
  std::string description;
  std::string sql;       // one script; may hold several statements and comments
  std::string checksum;  // SHA-384 of `sql`, 48 bytes
  bool in_transaction = true;

  static Migration make(std::int64_t version, std::string description, std::string sql);
};

// Migration 1, "initial": accounts, recovery codes, OAuth clients, codes and
// tokens, settings, and their indexes.
std::vector<Migration> generic_migrations();

// The detail attached to every error of run_migrations, telling why it failed.
struct MigrationFailure {
  enum class Kind {
    changed,   // a recorded migration's checksum differs from this build's
    unknown,   // a recorded version is not among this build's migrations
    failed,    // a recorded migration is marked as failed
    execute,   // a migration's script failed; nothing of it remains
    database,  // any other database error
  };
  Kind kind = Kind::database;
  std::int64_t version = 0;  // 0 for `database`
};

// Applies, on one connection of `pool`, every migration of `migrations` (in
// ascending version) that the history does not record, each in its own
// transaction together with its history row; checks the recorded ones.
Status run_migrations(const Pool& pool, std::vector<Migration> migrations);

}  // namespace orvane::web::db
