/*
 * Turns readings of the system clock or a pool's clock into whole seconds through one flooring
 * function, so -0.5 s becomes -1 and not 0, and normalises e-mail addresses.
 */
#include "web/db/common.h"

#include "base/text.h"
#include "web/db/pool.h"

namespace orvane::web::db {

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::int64_t now_unix() { return unix_seconds(std::chrono::system_clock::now()); }

std::int64_t now_unix(const Pool& pool) { return unix_seconds(pool.now()); }

std::string normalize_email(std::string_view email) { return orvane::text::to_lower(orvane::text::trim(email)); }

}  // namespace orvane::web::db
