/*
 * Turns timestamps, authors and loosely typed field values into short texts, and reads a date back
 * into a timestamp. The date functions share the second limits and the year formatting below, and
 * work in UTC. For custom fields, custom_field_presentation() finds the field,
 * custom_field_value_presentation() looks for user names in its value, and presentation() handles
 * the values that hold none.
 */
#include "client/output.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace orvane::output {

namespace {

namespace chr = std::chrono;

constexpr std::int64_t kLastSecond = 253402300799;    // 9999-12-31 23:59:59 UTC
constexpr std::int64_t kFirstSecond = -377705116800;  // -9999-01-01 00:00:00 UTC

// C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -1 / 1000
// gives 0 with remainder -1 and becomes -1, while -2000 / 1000 stays -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The width counts the minus sign, so a negative year needs five places to keep four digits: -5
// gives "-0005" and 5 gives "0005".
std::string year_text(int year) {
  return year < 0 ? fmt::format("{:05}", year) : fmt::format("{:04}", year);
}

}  // namespace

std::string format_millis(std::int64_t epoch_ms) {
  if (epoch_ms <= 0) return "unknown-date";
  const std::int64_t secs = epoch_ms / 1000;
  // The limit is tested before the calendar conversion, so the year printed has at most four
  // digits.
  if (secs > kLastSecond) return "unknown-date";
  const chr::sys_seconds instant{chr::seconds{secs}};
  const auto day = chr::floor<chr::days>(instant);
  const chr::year_month_day ymd{day};
  // What is left after taking off the whole days is the time of day.
  const chr::hh_mm_ss time{instant - day};
  if (!ymd.ok()) return "unknown-date";
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}", year_text(static_cast<int>(ymd.year())),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count());
}

std::optional<std::string> format_ymd_utc(std::int64_t epoch_ms) {
  const std::int64_t secs = floor_div(epoch_ms, 1000);
  if (secs < kFirstSecond || secs > kLastSecond) return std::nullopt;
  const chr::sys_seconds instant{chr::seconds{secs}};
  const chr::year_month_day ymd{chr::floor<chr::days>(instant)};
  if (!ymd.ok()) return std::nullopt;
  return fmt::format("{}-{:02}-{:02}", year_text(static_cast<int>(ymd.year())),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

Result<std::int64_t> parse_ymd_to_ms_utc(std::string_view text) {
  auto bad = [&] { return fail(fmt::format("expected YYYY-MM-DD, got `{}`", text)); };
  // The length is tested first, so that the dashes and every index number() reads lie within the
  // text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return bad();
  // Digits alone are accepted, so signs and spaces fail here.
  auto number = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  auto year = number(0, 4);
  auto month = number(5, 2);
  auto day = number(8, 2);
  if (!year || !month || !day) return bad();
  const chr::year_month_day ymd{chr::year{*year}, chr::month{static_cast<unsigned>(*month)},
                                chr::day{static_cast<unsigned>(*day)}};
  // Refuses days the calendar lacks: 2023-02-29 fails, 2024-02-29 passes.
  if (!ymd.ok()) return bad();
  const std::int64_t days = chr::sys_days{ymd}.time_since_epoch().count();
  // The 64-bit day count keeps the product from overflowing; 1970-01-02 is day 1 and gives
  // 86400000, and 1969-12-31 is day -1.
  return days * 86'400'000;
}

std::string author_name(const models::Author& author) {
  if (!author.fullName.empty()) return author.fullName;
  if (!author.login.empty()) return author.login;
  return "unknown";
}

std::string presentation(const json::Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    auto p = value.find("presentation");
    // An empty "presentation" falls through to "name", whereas an empty "name" is returned as it
    // is.
    if (p != value.end() && p->is_string() && !p->get_ref<const std::string&>().empty()) {
      return p->get<std::string>();
    }
    auto n = value.find("name");
    if (n != value.end() && n->is_string()) return n->get<std::string>();
  }
  return json::compact(value);
}

std::vector<std::string> extract_assignee_names(const json::Json& value) {
  std::vector<std::string> names;
  auto take = [&](const json::Json& v) {
    if (!v.is_object()) return;
    auto f = v.find("fullName");
    if (f != v.end() && f->is_string() && !f->get_ref<const std::string&>().empty()) {
      names.push_back(f->get<std::string>());
    }
  };
  if (value.is_object()) {
    take(value);
  } else if (value.is_array()) {
    // Order and duplicates are kept; elements that are no object or have no usable name are
    // skipped.
    for (const auto& element : value) take(element);
  }
  return names;
}

std::string custom_field_value_presentation(const models::CustomField& field) {
  const json::Json& value = field.value.get();
  std::vector<std::string> names = extract_assignee_names(value);
  // One name found is enough to leave the rest of the value out of the text.
  if (names.empty()) return presentation(value);
  return fmt::format("{}", fmt::join(names, ", "));
}

std::string custom_field_presentation(const std::vector<models::CustomField>& fields,
                                      const std::vector<std::string>& candidates) {
  // Candidates are the outer loop, so their order wins over the order of the fields: for "Owner",
  // "Lead" a field "Owner" is taken even when "Lead" stands before it. A matching field ends the
  // search even if its text is empty.
  for (const std::string& candidate : candidates) {
    for (const models::CustomField& f : fields) {
      if (f.name == candidate) return custom_field_value_presentation(f);
    }
  }
  return "";
}

}  // namespace orvane::output
