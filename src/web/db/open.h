// Opening the service's database: the directory it needs, the pool, and the
// migrations that bring its schema up to date.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "web/db/migrations.h"
#include "web/db/pool.h"

namespace orvane::web::db {

// The directory that must exist before the database file of `url` can be
// created; none for in-memory databases, a bare file name or a URL that does
// not parse.
std::optional<std::filesystem::path> parent_dir_for_url(std::string_view url);

// Creates the parent directory; when no file is at the path, makes the
// database whole beside it and renames it into place (fresh.h), after
// removing what a start cut short left there; then opens the pool (never
// creating the file, refusing an existing empty one, foreign keys on, 5 s
// busy wait), checks that the database can be written and runs the generic
// migrations followed by `extra`, in ascending version. Errors: "creating
// parent directory for SQLite database: {dir}", "invalid SQLite URL: {url}",
// "the SQLite database {file} is an empty file ...", "the SQLite database
// {file} is a directory ..." or "... cannot be opened: permission denied ..."
// over SQLite's reason (else "opening SQLite pool"), "the SQLite database {file}
// cannot be written, ..." (or "... is opened read-only (mode=ro ...") over
// SQLite's reason, "running SQLite migrations" (over the runner's error,
// which carries a MigrationFailure).
Result<Pool> open_with(std::string_view url, std::vector<Migration> extra, PoolLimits limits = {});

}  // namespace orvane::web::db
