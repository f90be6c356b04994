// A new database file made whole or not at all: built and migrated under a
// name of its own beside the file (`{file}.new-XXXXXX`), flushed, then renamed
// into place, so that a start cut short leaves no file at the path, never an
// empty or half-made one that later starts would have to refuse.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.h"
#include "web/db/migrations.h"
#include "web/db/pool.h"

namespace orvane::web::db {

// Makes the database at `options.path`, which must not be in memory, with
// `migrations` applied, and says whether it put it there: false when a file
// appeared at the path meanwhile (another start's), which is left as it is.
// Errors: "opening SQLite pool" and "running SQLite migrations" over their
// causes, or the system's reason the file could not be made (its
// std::error_code as detail). Nothing of a failed attempt is left.
// `migrated`, when given, is called with the new file's own name once it is
// migrated and before it is put in place: a seam where tests hold a start.
Result<bool> create_database(const ConnectOptions& options, const std::vector<Migration>& migrations,
                             PoolLimits limits,
                             const std::function<void(const std::filesystem::path&)>& migrated = {});

// Removes what a creation cut short left beside `path` (the file under its
// own name and its journal), unless a start under way is still making it.
void remove_leftovers(const std::filesystem::path& path);

}  // namespace orvane::web::db
