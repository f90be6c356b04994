// Shared presentation of YouTrack data: UTC timestamps and dates, author
// names and one-line custom-field values. Pure functions; only
// parse_ymd_to_ms_utc can fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "client/models/issue.h"
#include "client/models/user.h"

namespace orvane::output {

// "YYYY-MM-DD HH:MM" in UTC, seconds dropped; "unknown-date" for 0, negative
// timestamps and instants after 9999-12-31 23:59:59.
std::string format_millis(std::int64_t epoch_ms);

// "YYYY-MM-DD" of the UTC day holding the instant (floor division, so -1 ms
// is 1969-12-31); absent outside the years -9999 to 9999.
std::optional<std::string> format_ymd_utc(std::int64_t epoch_ms);

// The timestamp of 00:00 UTC of a "YYYY-MM-DD" text, read strictly: nothing
// around it, two-digit month and day, a real Gregorian day.
Result<std::int64_t> parse_ymd_to_ms_utc(std::string_view text);

// The full name, else the login, else "unknown".
std::string author_name(const models::Author& author);

// One line of text for any JSON value: "" for null, a string itself, an
// object's "presentation" or "name", else compact JSON.
std::string presentation(const json::Json& value);

// The non-empty "fullName" members of an object or of an array's objects.
std::vector<std::string> extract_assignee_names(const json::Json& value);

// The user names held by the field's value joined with ", ", else the
// value's presentation.
std::string custom_field_value_presentation(const models::CustomField& field);

// The value text of the first candidate name that names one of the fields
// (exact match); "" when none does.
std::string custom_field_presentation(const std::vector<models::CustomField>& fields,
                                      const std::vector<std::string>& candidates);

// Copies of the last n elements, in order.
template <class T>
std::vector<T> tail(const std::vector<T>& items, std::size_t n) {
  if (items.size() <= n) return items;
  return std::vector<T>(items.end() - static_cast<std::ptrdiff_t>(n), items.end());
}

}  // namespace orvane::output
