#include "web/db/common.h"

#include "base/text.h"

namespace orvane::web::db {

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::int64_t now_unix() { return unix_seconds(std::chrono::system_clock::now()); }

std::string normalize_email(std::string_view email) { return orvane::text::to_lower(orvane::text::trim(email)); }

}  // namespace orvane::web::db
