#include "base/json.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_room.h"
#include "support/sanitizers.h"

namespace orvane::json {
namespace {

TEST(JsonTest, ParseKeepsOrderAndNumberKinds) {
  auto v = parse(R"({"z": 5, "a": -5, "m": 1.5, "e": 1e3, "big": 18446744073709551615})");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(compact(*v), R"({"z":5,"a":-5,"m":1.5,"e":1000.0,"big":18446744073709551615})");
  EXPECT_TRUE((*v)["z"].is_number_unsigned());
  EXPECT_TRUE((*v)["a"].is_number_integer() && !(*v)["a"].is_number_unsigned());
  EXPECT_TRUE((*v)["e"].is_number_float());
}

TEST(JsonTest, NumberReadersNeverWrapOrTruncate) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint32_t> u32;
  } cases[] = {
      {"0", 0, 0u},
      {"-0", 0, 0u},
      {"-1", -1, std::nullopt},
      {"4294967295", 4294967295, 4294967295u},
      {"4294967296", 4294967296, std::nullopt},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"2.0", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
      {"\"7\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(as_int64(*v), c.i64) << c.text;
    EXPECT_EQ(as_uint32(*v), c.u32) << c.text;
  }
}

TEST(JsonTest, RepeatedMembers) {
  const std::string text = "{\"a\": 1,\n \"b\": {\"x\": 1, \"x\": 2}, \"a\": 3}";
  auto kept = parse(text);
  ASSERT_TRUE(kept);
  EXPECT_EQ(compact(*kept), R"({"a":3,"b":{"x":2}})");

  auto rejected = parse(text, Repeats::reject);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().message(), "repeated member `x` at line 2 column 18");

  auto doc = parse_document(text);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->repeats.size(), 2u);
  EXPECT_EQ(path_text(doc->repeats[0].object), "b");
  EXPECT_EQ(doc->repeats[0].key, "x");
  EXPECT_EQ(path_text(doc->repeats[1].object), "");
  EXPECT_EQ(doc->repeats[1].key, "a");
  EXPECT_EQ(doc->repeats[1].position, (Position{2, 27}));
}

// Past a few members the names are looked up through an index: the order,
// the repeats and their places stay as for a short object, and a long one
// reads in linear time (looking at every member for each name takes minutes
// here).
TEST(JsonTest, LongObjectsKeepOrderAndRepeats) {
  constexpr int kMembers = 200'000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i) text += fmt::format("\"k{}\":{},", i, i);
  text += "\"k3\":-1,\"k20\":-2}";
  const auto started = std::chrono::steady_clock::now();
  auto doc = parse_document(text);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_TRUE(doc);
  const Json& root = *doc->root;
  ASSERT_EQ(root.size(), static_cast<std::size_t>(kMembers));
  EXPECT_EQ(root.begin().key(), "k0");
  EXPECT_EQ(std::next(root.begin(), 3).key(), "k3");
  EXPECT_EQ(root["k3"], -1);
  EXPECT_EQ(std::next(root.begin(), 20).key(), "k20");
  EXPECT_EQ(root["k20"], -2);
  EXPECT_EQ(std::prev(root.end()).key(), fmt::format("k{}", kMembers - 1));
  ASSERT_EQ(doc->repeats.size(), 2u);
  EXPECT_EQ(doc->repeats[0].key, "k3");
  EXPECT_EQ(doc->repeats[1].key, "k20");

  // The sixteenth and seventeenth names, either side of where the index starts.
  for (const char* repeated : {"k15", "k16"}) {
    SCOPED_TRACE(repeated);
    std::string shorter = "{";
    for (int i = 0; i < 40; ++i) shorter += fmt::format("\"k{}\":{},", i, i);
    shorter += fmt::format("\"{}\":0}}", repeated);
    auto rejected = parse(shorter, Repeats::reject);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().message(), fmt::format("repeated member `{}` at line 1 column {}", repeated,
                                                      shorter.size() - 3));
  }
}

TEST(JsonTest, MalformedAndTooDeep) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"a\": 1,\n}", "parse error at line 2, column 1"},
      {"", "parse error at line 1, column 1"},
      {"[1] [2]", "parse error at line 1, column 5"},
      {std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
       "JSON nested deeper than 256 levels at line 1 column 257"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_NE(v.error().message().find(c.error), std::string::npos) << v.error().message();
  }
  EXPECT_TRUE(parse(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')));
}

// `unit` repeated in an array to about `bytes` of text.
std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string text = "[";
  while (text.size() + unit.size() + 2 <= bytes) (text += unit) += ',';
  text.back() = ']';
  return text;
}

// `member` repeated in an object to about `bytes` of text.
std::string members(std::string_view member, std::size_t bytes) {
  std::string text = repeated(member, bytes);
  text.front() = '{';
  text.back() = '}';
  return text;
}

// The bytes of the heap in use, mapped chunks too.
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A tree is charged by what it builds, not by its text: among texts of one
// size, a string fits a room that nested empty arrays outgrow, and the steps
// taken stop at the first one refused.
TEST(JsonTest, ATreeIsChargedForWhatItBuildsAsItGrows) {
  const std::size_t size = 256 * 1024;
  const std::string flat = "\"" + std::string(size - 2, 'x') + "\"";
  struct Case {
    const char* name;
    std::string text;
    bool fits;  // a room of five times the text
  } cases[] = {
      {"one string", flat, true},
      {"an object of one string", R"({"description":")" + std::string(size - 18, 'x') + R"("})", true},
      {"nested empty arrays", repeated("[[],[[]]]", size), false},
      {"empty objects", repeated("{}", size), false},
      {"numbers", repeated("1", size), false},
      {"short strings", repeated(R"("a")", size), false},
      {"members", members(R"("k":0)", size), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.text.size(), size);
    std::vector<std::size_t> steps;
    auto parsed = parse(c.text, [&](std::size_t bytes) {
      steps.push_back(bytes);
      std::size_t taken = 0;
      for (std::size_t step : steps) taken += step;
      return taken <= 5 * size;
    });
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_GE(steps[i], kRoomStep);
    EXPECT_EQ(parsed.has_value(), c.fits);
    if (!c.fits) {
      EXPECT_NE(parsed.error().message().find("the tree outgrew the room it was given"), std::string::npos)
          << parsed.error().message();
      // Stopped at the step refused, well before the whole tree.
      EXPECT_LE(steps.size(), 5 * size / kRoomStep + 2);
    }
    // Without a room the same text parses.
    EXPECT_TRUE(parse(c.text));
  }
}

// The estimate is at least what the parser allocates, for each shape a
// body may take (glibc's count of the bytes in use; a sanitizer's allocator
// keeps none).
TEST(JsonTest, ATreesEstimateIsAtLeastWhatItAllocates) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizer's allocator does not count the heap in use";
  const std::size_t size = 1024 * 1024;
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string texts[] = {
      repeated("[]", size),
      repeated("[[],[[]]]", size),
      repeated("{}", size),
      repeated("1", size),
      repeated("1.5", size),
      repeated(R"("a")", size),
      repeated(R"("0123456789abcdefgh")", size),
      repeated(deep, size),
      members(R"("k":0)", size),
      members(R"("a-rather-long-member-name":"a-rather-long-value")", size),
      "\"" + std::string(size, 'x') + "\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    std::size_t estimate = 0;
    const std::size_t before = heap_in_use();
    std::size_t most = 0;
    auto grown = [&] { most = std::max(most, std::max(heap_in_use(), before) - before); };
    auto parsed = parse(text, [&](std::size_t bytes) {
      estimate += bytes;
      grown();
      return true;
    });
    grown();
    ASSERT_TRUE(parsed);
    EXPECT_GE(estimate, most);
  }
}

TEST(JsonTest, LocateFindsTheEndOfAValue) {
  const std::string text = "[{\"a\": [10, {\"b\": null}], \"c\": \"x\"},\n 12345, {\"d\": {}}]";
  struct Case {
    Path path;
    std::optional<Position> at;
  } cases[] = {
      {{}, Position{2, 18}},
      {{{"", 0, true}, {"a", 0, false}, {"", 0, true}}, Position{1, 10}},
      {{{"", 0, true}, {"a", 0, false}, {"", 1, true}, {"b", 0, false}}, Position{1, 22}},
      {{{"", 0, true}, {"c", 0, false}}, Position{1, 34}},
      {{{"", 1, true}}, Position{2, 6}},
      {{{"", 2, true}, {"d", 0, false}}, Position{2, 16}},
      {{{"", 3, true}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locate(text, c.path), c.at) << path_text(c.path);
}

TEST(JsonTest, WritingPrettyAndCompact) {
  auto v = parse(R"({"name": "Zoë \"q\"", "n": -3, "e": [], "o": {}, "l": [1, {"k": true}]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(pretty(*v),
            "{\n"
            "  \"name\": \"Zoë \\\"q\\\"\",\n"
            "  \"n\": -3,\n"
            "  \"e\": [],\n"
            "  \"o\": {},\n"
            "  \"l\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": true\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(compact(*v), R"({"name":"Zoë \"q\"","n":-3,"e":[],"o":{},"l":[1,{"k":true}]})");

  Json bad = Json::object();
  bad["t"] = std::string("a\xFF" "b\x01");
  EXPECT_EQ(compact(bad), "{\"t\":\"a\xEF\xBF\xBD" "b\\u0001\"}");
  EXPECT_EQ(pretty(bad), "{\n  \"t\": \"a\xEF\xBF\xBD" "b\\u0001\"\n}");
}

TEST(JsonTest, RawValueHoldsAnyValue) {
  RawValue empty;
  EXPECT_TRUE(empty.is_null());
  EXPECT_TRUE(empty.get().is_null());
  RawValue kept(*parse(R"({"b": 1, "a": [2]})"));
  RawValue copy = kept;
  EXPECT_EQ(copy, kept);
  EXPECT_EQ(compact(copy.get()), R"({"b":1,"a":[2]})");
  copy.get()["b"] = 2;
  EXPECT_FALSE(copy == kept);
  EXPECT_FALSE(empty == kept);
}

}  // namespace
}  // namespace orvane::json
