// The service's own database opener: the generic migrations plus the YouTrack
// instance table, and a refusal with one fixed remedy text when the file's
// migration history cannot be accepted (written by another build, naming a
// migration this build lacks, or the older schema that predates local
// accounts). The guard only reports; it never touches the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "web/db/migrations.h"
#include "web/db/pool.h"

namespace orvane::web::db {

struct HistoryMismatch {
  std::int64_t version = 0;
  bool changed_checksum = false;  // false: unknown or failed-marked version
  bool operator==(const HistoryMismatch&) const = default;
};

// Our migrations after the generic ones: the instance table, the staged
// re-enrolment secret, then the clients' code-issued mark and the refresh
// tokens' rotation time.
std::vector<Migration> service_migrations();

// open_with over service_migrations; a history mismatch becomes the
// remedy text (an error without cause), every other failure passes unchanged.
Result<Pool> open_pool(std::string_view url, PoolLimits limits = {});

// The first history mismatch (changed, unknown or failed-marked migration)
// that `error` carries; none for any other failure.
std::optional<HistoryMismatch> incompatible_history(const Error& error);

// True when the database of `url`, opened read-only, holds all three tables
// of the older Hub-keyed schema. Never an error: any failure gives false.
bool has_legacy_hub_schema(std::string_view url);

// The remedy text naming the URL, the migration and the `mv` command that
// moves the file aside.
std::string incompatible_history_message(std::string_view url, std::int64_t version, bool legacy_schema);

}  // namespace orvane::web::db
