/*
 * Checks the helpers that turn client data into plain text: times and days in UTC, author names,
 * field values and the last items of a list. The day parser and the day formatter are tied
 * together, since each parsed day is formatted again and must give back its input. Field values
 * are built from inline JSON, because their text depends on the shape of the value. The tests
 * share no state.
 */
#include "client/output.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvane::output {
namespace {

TEST(Output, FormatMillis) {
  // Zero and negative times count as unknown, so 1 is the earliest time shown. Seconds are cut
  // off, not rounded: 1700000059999 is 22:14:19.999 and gives 22:14. The last time shown is the
  // final millisecond of year 9999.
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "unknown-date"},
      {-5, "unknown-date"},
      {INT64_MIN, "unknown-date"},
      {1, "1970-01-01 00:00"},
      {1700000059999, "2023-11-14 22:14"},
      {951782400000, "2000-02-29 00:00"},
      {253402300799999, "9999-12-31 23:59"},
      {253402300800000, "unknown-date"},
      {INT64_MAX, "unknown-date"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_millis(c.ms), c.text) << c.ms;
}

TEST(Output, FormatYmdUtc) {
  // Unlike format_millis, this accepts zero and negative times. Days are rounded down, not towards
  // zero: -1 already belongs to 1969-12-31, and -86400001 falls one day earlier. Outside the years
  // -9999 to 9999 there is no result.
  struct Case {
    std::int64_t ms;
    std::optional<std::string> text;
  } cases[] = {
      {-1, "1969-12-31"},
      {-86400000, "1969-12-31"},
      {-86400001, "1969-12-30"},
      {0, "1970-01-01"},
      {1, "1970-01-01"},
      {86399999, "1970-01-01"},
      {86400000, "1970-01-02"},
      {1709164800000, "2024-02-29"},
      {253402300799999, "9999-12-31"},
      {253402300800000, std::nullopt},
      {-377705116800000, "-9999-01-01"},
      {-377705116800001, std::nullopt},
      {INT64_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_ymd_utc(c.ms), c.text) << c.ms;
}

TEST(Output, ParseYmdToMsUtc) {
  // The form is strict and the day must exist in the calendar. "+024-01-05" has the right length
  // but a sign in place of a digit. A parsed day is its first millisecond, so 9999-12-31 gives
  // 253402214400000.
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1970-01-01", 0},
      {"2024-02-29", 1709164800000},
      {"1969-12-31", -86400000},
      {"0001-01-01", -62135596800000},
      {"9999-12-31", 253402214400000},
      {"2023-02-29", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-01-00", std::nullopt},
      {"2024-1-05", std::nullopt},
      {" 2024-01-05", std::nullopt},
      {"2024-01-05 ", std::nullopt},
      {"2024-01-05T10:00", std::nullopt},
      {"+024-01-05", std::nullopt},
      {"2024/01/05", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_ymd_to_ms_utc(c.text);
    // This tests whether a value is present, not whether it is nonzero, so the 1970-01-01 row with
    // 0 still takes the success branch.
    if (c.ms) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.ms) << c.text;
      EXPECT_EQ(format_ymd_utc(*r), c.text);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message(), fmt::format("expected YYYY-MM-DD, got `{}`", c.text));
    }
  }
}

TEST(Output, AuthorName) {
  // The full name wins, then the login, then "unknown". Only an empty name is passed over; a
  // single space is kept.
  EXPECT_EQ(author_name({"ada", "Ada"}), "Ada");
  EXPECT_EQ(author_name({"ada", ""}), "ada");
  EXPECT_EQ(author_name({"", ""}), "unknown");
  EXPECT_EQ(author_name({"ada", " "}), " ");
}

TEST(Output, Presentation) {
  // For an object, a nonempty text `presentation` wins, then a text `name`, even an empty one.
  // With neither, the object is written as JSON in its own member order. Lists are written as JSON
  // too.
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {"null", ""},
      {R"("")", ""},
      {R"("Open")", "Open"},
      {R"({"presentation":"1h","name":"x"})", "1h"},
      {R"({"presentation":"","name":"Open"})", "Open"},
      {R"({"presentation":3,"name":""})", ""},
      {R"({"name":null,"id":"1"})", R"({"name":null,"id":"1"})"},
      {R"({"z":1,"a":2})", R"({"z":1,"a":2})"},
      {"3", "3"},
      {"true", "true"},
      {R"([{"name":"A"},{"name":"B"}])", R"([{"name":"A"},{"name":"B"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(presentation(*json::parse(c.value)), c.text) << c.value;
}

TEST(Output, CustomFieldValuePresentation) {
  // `fullName` comes before `name` unless it is empty or not text. The four-element list gives "A,
  // B": the empty name adds no entry, and B appears once. A list without any `fullName` stays
  // JSON.
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {R"({"login":"a","fullName":"Ada"})", "Ada"},
      {R"({"login":"a","fullName":"","name":"a"})", "a"},
      {R"([{"fullName":"A"},{"fullName":""},"B",{"fullName":"B"}])", "A, B"},
      {R"([{"name":"A"},{"name":"B"}])", R"([{"name":"A"},{"name":"B"}])"},
      {R"({"name":"Open","fullName":5})", "Open"},
      {"null", ""},
  };
  for (const auto& c : cases) {
    models::CustomField field{"F", *json::parse(c.value)};
    EXPECT_EQ(custom_field_value_presentation(field), c.text) << c.value;
  }
}

TEST(Output, CustomFieldPresentationCandidateOrderWins) {
  // Owner comes first in the list, yet Assignee wins when it is the first candidate. Names must
  // match exactly, including case and spaces.
  std::vector<models::CustomField> fields{
      {"Owner", *json::parse(R"({"fullName":"Olga"})")},
      {"Assignee", *json::parse(R"({"fullName":"Ada"})")},
      {"assignee", *json::parse(R"("lower")")},
  };
  EXPECT_EQ(custom_field_presentation(fields, {"Assignee", "Owner"}), "Ada");
  EXPECT_EQ(custom_field_presentation(fields, {"Missing", "Owner"}), "Olga");
  EXPECT_EQ(custom_field_presentation(fields, {"ASSIGNEE", "Assignee "}), "");
  EXPECT_EQ(custom_field_presentation({}, {"Assignee"}), "");
}

TEST(Output, Tail) {
  // With 7 items, a tail of 5 starts at index 2. A count above the size has to be capped, as 7 - 9
  // gives no valid start.
  const std::vector<int> v{1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(tail(v, 5), (std::vector<int>{3, 4, 5, 6, 7}));
  EXPECT_EQ(tail(v, 7), v);
  EXPECT_EQ(tail(v, 9), v);
  EXPECT_TRUE(tail(v, 0).empty());
}

}  // namespace
}  // namespace orvane::output
