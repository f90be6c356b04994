// The clock and the e-mail form that every store and page of the hosted
// service shares, and the stores' log targets.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::web::db {

class Pool;

inline constexpr std::string_view kLogTarget = "orvane_web::db";
inline constexpr std::string_view kInstanceLogTarget = "orvane_mcp::db";

// Whole seconds since 1970-01-01T00:00:00Z, rounded down (so a time before
// 1970 gives a negative number). Every stored time and expiry comes from it.
std::int64_t now_unix();
// The same, read from the pool's clock: what every store and route uses.
std::int64_t now_unix(const Pool& pool);
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);

// Unicode White_Space trimmed from both ends, then full Unicode lower-casing.
// Nothing else: no Unicode normalisation form, inner white space kept. Every
// address stored in or looked up among the accounts goes through it.
std::string normalize_email(std::string_view email);

}  // namespace orvane::web::db
