// The record conventions, shown on the issue records.
#include "client/models/issue.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_room.h"
#include "client/models/fields.h"
#include "client/models/record_cases.h"
#include "support/heap.h"

namespace orvane::models {
namespace {

using testing::check_records;

constexpr const char* kBare =
    R"({"idReadable":"A-1","summary":"","description":"","customFields":[]})";

TEST(IssueRecord, NullMissingAndWrongKind) {
  check_records<Issue>({
      {R"({"idReadable":"A-1"})", kBare},
      {R"({})", "!missing member `idReadable`"},
      {R"({"idReadable":null})", "!invalid type: null, expected text"},
      {R"({"idReadable":42})", "!invalid type: integer `42`, expected text"},
      {R"({"idReadable":"A-1","summary":null,"description":null,"resolved":null})", kBare},
      {R"({"idReadable":"A-1","summary":7})", "!invalid type: integer `7`, expected text"},
      {R"({"idReadable":"A-1","customFields":null})", "!invalid type: null, expected a list"},
      {R"({"idReadable":"A-1","sprints":null})", "!invalid type: null, expected a list"},
      {R"({"idReadable":"A-1","tags":null})", "!invalid type: null, expected a list"},
      {R"({"idReadable":"A-1","tags":{}})", "!invalid type: an object, expected a list"},
      {R"({"idReadable":"A-1","resolved":-1})",
       R"({"idReadable":"A-1","summary":"","description":"","resolved":-1,"customFields":[]})"},
      {R"({"idReadable":"A-1","resolved":1.5})", "!floating point `1.5`, expected a 64-bit integer"},
      {R"({"idReadable":"A-1","resolved":1e12})", "!expected a 64-bit integer"},
      {R"({"idReadable":"A-1","resolved":"1700000000000"})",
       "!invalid type: string \"1700000000000\", expected a 64-bit integer"},
      {R"({"idReadable":"A-1","resolved":9223372036854775808})",
       "!invalid value: integer `9223372036854775808`, expected a 64-bit integer"},
      {R"({"idReadable":"A-1","resolved":true})", "!boolean `true`, expected a 64-bit integer"},
      // Members in any order; written in declaration order.
      {R"({"tags":[{}],"resolved":5,"idReadable":"A-1","sprints":[{"name":"S","id":"1"}]})",
       R"({"idReadable":"A-1","summary":"","description":"","resolved":5,"customFields":[],)"
       R"("sprints":[{"id":"1","name":"S","isCurrent":false,"start":null,"finish":null,)"
       R"("archived":false}],"tags":[{"id":"","name":""}]})"},
      // A string or number where a record is expected names the record.
      {R"("A-1")", "!invalid type: string \"A-1\", expected record Issue"},
      {R"({"idReadable":"A-1","tags":["t"]})", "!expected record Tag at `tags[0]`"},
      {R"({"idReadable":"A-1","customFields":[5]})", "!expected record CustomField"},
      {R"({"idReadable":"A-1","customFields":[{"value":1}]})",
       "!missing member `name` at `customFields[0]`"},
  });
}

TEST(IssueRecord, CustomFieldValueKeptAsReceived) {
  check_records<CustomField>({
      {R"({"name":"X"})", R"({"name":"X","value":null})"},
      {R"({"name":"X","value":null})", R"({"name":"X","value":null})"},
      {R"({"name":"X","value":-12})", R"({"name":"X","value":-12})"},
      {R"({"name":"X","value":"s"})", R"({"name":"X","value":"s"})"},
      {R"({"value":{"z":1,"a":{"y":[true,null],"b":2}},"name":"X"})",
       R"({"name":"X","value":{"z":1,"a":{"y":[true,null],"b":2}}})"},
      {R"({"name":"X","value":[{"name":"B"},{"name":"A"}]})",
       R"({"name":"X","value":[{"name":"B"},{"name":"A"}]})"},
      {R"({"value":1})", "!missing member `name`"},
  });
  check_records<Tag>({
      {R"({})", R"({"id":"","name":""})"},
      {R"({"name":null,"id":"t"})", R"({"id":"t","name":""})"},
      {R"(7)", "!invalid type: integer `7`, expected record Tag"},
  });
}

TEST(IssueRecord, RepeatedDeclaredMemberFailsRepeatedUnknownIsSkipped) {
  auto tags = record::decode<Issue>(R"({"idReadable":"A-1","tags":[],"tags":[]})");
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error().message(), "repeated member `tags` at line 1 column 36");

  // Equal values are still a repeat, also deep inside the document.
  auto nested = record::decode<std::vector<Issue>>(
      "[{\"idReadable\":\"A-1\"},\n {\"idReadable\":\"A-2\",\"customFields\":"
      "[{\"name\":\"x\",\"name\":\"x\"}]}]");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message(),
            "repeated member `name` at `[1].customFields[0]`, line 2 column 55");

  auto unknown = record::decode<Issue>(
      R"({"project":{"a":1},"idReadable":"A-1","project":[2],"$type":"Issue","$type":"X"})");
  ASSERT_TRUE(unknown) << unknown.error().to_string();
  EXPECT_EQ(unknown->idReadable, "A-1");

  // Inside a raw value nothing is declared, so a repeat there is no error.
  auto raw = record::decode<CustomField>(R"({"name":"x","value":{"a":1,"a":2}})");
  ASSERT_TRUE(raw);
  EXPECT_EQ(json::compact(raw->value.get()), R"({"a":2})");
}

TEST(IssueRecord, OneBadIssueFailsTheWholeList) {
  const std::string text = testing::fixture("ten_issues_seventh_bad.json");
  auto issues = record::decode<std::vector<Issue>>(text);
  ASSERT_FALSE(issues);
  EXPECT_EQ(issues.error().message(), "missing member `idReadable` at `[6]`, line 8 column 44");
  const auto* where = issues.error().detail<record::DecodeFailure>();
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->path, "[6]");
  EXPECT_EQ(where->position, (json::Position{8, 44}));

  auto value = record::decode_value<std::vector<Issue>>(*json::parse(text));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message(), "missing member `idReadable` at `[6]`");
}

TEST(IssueRecord, PrettyOutputMatchesGolden) {
  auto issue = record::decode<Issue>(testing::fixture("issue_full.json"));
  ASSERT_TRUE(issue) << issue.error().to_string();
  EXPECT_EQ(record::encode(*issue), testing::golden("issue_full.pretty.json"));
  // Written text reads back to the same record.
  auto again = record::decode<Issue>(record::encode(*issue));
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *issue);
  // The in-memory form has the same members, order and omissions.
  EXPECT_EQ(json::pretty(record::to_value(*issue)), record::encode(*issue));
}

TEST(IssueRecord, ArrayForm) {
  check_records<Issue>({
      {R"(["A-1"])", kBare},
      {R"(["A-1","s","d",null,[],[],[["t1","one"]]])",
       R"({"idReadable":"A-1","summary":"s","description":"d","customFields":[],)"
       R"("tags":[{"id":"t1","name":"one"}]})"},
      {R"([])", "!invalid length 0, expected record Issue with 7 elements"},
      {R"(["A-1","s","d",null,[],[],[],"extra"])",
       "!invalid length 8, expected record Issue with 7 elements"},
      {R"([7])", "!invalid type: integer `7`, expected text at `[0]`"},
  });
  check_records<std::vector<Tag>>({
      {R"([["1"],{"name":"b"}])", R"([{"id":"1","name":""},{"id":"","name":"b"}])"},
  });
}

// An issue's text of `count` copies of `item` in a custom field's value, or
// in a member the record skips.
std::string junk_issue(std::string_view item, std::size_t count, bool skipped) {
  std::string text = skipped ? R"({"idReadable":"P-1","junk":[)" : R"({"idReadable":"P-1","customFields":[{"name":"Junk","value":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += item;
  }
  return text + (skipped ? "]}" : "]}]}");
}

// What the record route builds of a reply within a room (the tree, the
// record copied from it, the value made of the record and its pretty text)
// is charged at least what it holds at its peak, for the shapes a reply
// may take; the results are those of the routes without a room, and a small
// room ends each stage with its refusal.
TEST(IssueRecord, WhatIsBuiltWithinARoomIsChargedAtLeastWhatItHolds) {
  std::string fields = R"({"idReadable":"P-1","customFields":[)";
  for (int i = 0; i < 20000; ++i) fields += std::string(i ? "," : "") + R"({"name":"a-name-past-the-short-form"})";
  fields += "]}";
  const struct Case {
    const char* name;
    std::string text;
    bool kept;  // the record keeps the bulk of the text
  } cases[] = {
      {"a value of zeros", junk_issue("0", 200000, false), true},
      {"a value of nested empty lists", junk_issue("[[],[[]]]", 50000, false), true},
      {"the same in a skipped member", junk_issue("[[],[[]]]", 50000, true), false},
      {"many small fields", fields, true},
      {"a long description", R"({"idReadable":"P-1","description":")" + std::string(1 << 20, 'x') + R"("})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = orvane::testing::heap_in_use();
    std::size_t charged = 0, most = 0;
    auto held = [&] { return std::max(orvane::testing::heap_in_use(), before) - before; };
    const json::Room room = [&](std::size_t bytes) {
      charged += bytes;
      most = std::max(most, held());
      return true;
    };
    auto issue = record::decode<Issue>(c.text, room);
    ASSERT_TRUE(issue) << issue.error().to_string();
    auto value = record::to_value(*issue, room);
    ASSERT_TRUE(value);
    auto text = json::pretty(*value, room);
    ASSERT_TRUE(text);
    most = std::max(most, held());
    EXPECT_GE(charged, most);
    EXPECT_EQ(*issue, *record::decode<Issue>(c.text));
    EXPECT_EQ(*text, json::pretty(record::to_value(*issue)));

    // A fresh room of 256 KiB for each stage.
    auto small = [] {
      return json::Room([left = std::size_t{256 * 1024}](std::size_t bytes) mutable {
        if (bytes > left) return false;
        left -= bytes;
        return true;
      });
    };
    auto refused = record::decode<Issue>(c.text, small());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().to_string().find("outgrew the room"), std::string::npos) << refused.error().to_string();
    if (c.kept) {
      EXPECT_FALSE(record::to_value(*issue, small()));
      EXPECT_FALSE(json::pretty(*value, small()));
    }
  }
}

// The write route makes its record of a reply's tree, decoded strictly or
// filled leniently: within a room, what it builds (the tree, then the record
// copied from it) is charged at least what it holds at its peak, the record
// is that of the route without a room, and a small room ends it with its
// refusal.
TEST(IssueRecord, WhatTheTreeRouteBuildsWithinARoomIsChargedAtLeastWhatItHolds) {
  std::string fields = "[";
  for (int i = 0; i < 20000; ++i)
    fields += fmt::format(R"({}{{"id":"9-{}","field":{{"id":"8-{}","name":"{}"}},"emptyFieldText":"{}"}})", i ? "," : "",
                          i, i, std::string(40, 'n'), std::string(60, 'e'));
  fields += "]";
  const struct Case {
    const char* name;
    std::string text;
    bool filled;  // leniently, as project fields are
  } cases[] = {
      {"a value of zeros", junk_issue("0", 200000, false), false},
      {"a value of nested empty lists", junk_issue("[[],[[]]]", 50000, false), false},
      {"a long description", R"({"idReadable":"P-1","description":")" + std::string(1 << 20, 'x') + R"("})", false},
      {"many project fields filled", fields, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = orvane::testing::heap_in_use();
    std::size_t charged = 0, most = 0;
    auto held = [&] { return std::max(orvane::testing::heap_in_use(), before) - before; };
    const json::Room room = [&](std::size_t bytes) {
      charged += bytes;
      most = std::max(most, held());
      return true;
    };
    auto tree = json::parse(c.text, room);
    ASSERT_TRUE(tree);
    if (c.filled) {
      auto made = record::fill<std::vector<ProjectCustomField>>(*tree, room);
      ASSERT_TRUE(made);
      most = std::max(most, held());
      EXPECT_EQ(*made, record::fill<std::vector<ProjectCustomField>>(*tree));
    } else {
      auto made = record::decode_value<Issue>(*tree, room);
      ASSERT_TRUE(made) << made.error().to_string();
      most = std::max(most, held());
      EXPECT_EQ(*made, *record::decode_value<Issue>(*tree));
    }
    EXPECT_GE(charged, most);

    const json::Room small = [left = std::size_t{64 * 1024}](std::size_t bytes) mutable {
      if (bytes > left) return false;
      left -= bytes;
      return true;
    };
    const std::string refused = [&] {
      if (c.filled) {
        auto made = record::fill<std::vector<ProjectCustomField>>(*tree, small);
        return made ? std::string("none") : made.error().to_string();
      }
      auto made = record::decode_value<Issue>(*tree, small);
      return made ? std::string("none") : made.error().to_string();
    }();
    EXPECT_NE(refused.find("outgrew the room"), std::string::npos) << refused;
  }
}

}  // namespace
}  // namespace orvane::models
