#include "base/json.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_room.h"
#include "support/sanitizers.h"

// Every block this test binary allocates through operator new, counted as
// the heap it takes (with glibc's bookkeeping), and while one parse is
// watched the most in use since it began, and the most beyond what it had
// taken from its room by then.
namespace {
namespace heap_count {

struct Seen {
  long long most = 0;
  long long most_untaken = 0;
};

std::atomic<long long> in_use{0};
std::atomic<bool> watching{false};
long long start = 0;
const std::size_t* taken = nullptr;
Seen seen;

void watch(const std::size_t& taken_so_far) {
  taken = &taken_so_far;
  start = in_use.load();
  seen = Seen{0, std::numeric_limits<long long>::min()};
  watching = true;
}

Seen stop() {
  watching = false;
  return seen;
}

void note(long long bytes) {
  const long long now = in_use += bytes;
  if (!watching) return;
  seen.most = std::max(seen.most, now - start);
  seen.most_untaken = std::max(seen.most_untaken, now - start - static_cast<long long>(*taken));
}

long long block(void* p) { return static_cast<long long>(malloc_usable_size(p) + sizeof(std::size_t)); }

}  // namespace heap_count
}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  heap_count::note(heap_count::block(p));
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap_count::note(-heap_count::block(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
#endif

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
    // Few steps: doubling up to kRoomStep, then at least that.
    EXPECT_LE(std::count_if(steps.begin(), steps.end() - 1, [](std::size_t step) { return step < kRoomStep; }), 17);
    EXPECT_EQ(parsed.has_value(), c.fits);
    if (!c.fits) {
      EXPECT_NE(parsed.error().message().find("the tree outgrew the room it was given"), std::string::npos)
          << parsed.error().message();
      // Stopped at the step refused, well before the whole tree.
      EXPECT_LE(steps.size(), 5 * size / kRoomStep + 18);
    }
    // Without a room the same text parses.
    EXPECT_TRUE(parse(c.text));
  }
}

// `count` units of `unit` in one string.
std::string string_of(std::string_view unit, std::size_t count) {
  std::string text = "\"";
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text + "\"";
}

// What a parse holds is taken from its room before it is spent, for every
// shape a body may take, valid or failing anywhere in its one value (the
// heap counted block by block, as glibc lays it out; a sanitizer's
// allocator is another); and a failed parse says where and what in a few
// words, whatever the token it failed in.
TEST(JsonTest, WhatAParseHoldsIsTakenBeforeItIsSpent) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizer's allocator lays out the heap its own way";
  const std::size_t size = 1024 * 1024;
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  std::string long_names = "{";
  for (int i = 0; long_names.size() < size - 1100; ++i) long_names += fmt::format("\"{:0>1000}\":{},", i, i);
  long_names.back() = '}';
  const std::string deepest =
      std::string(kMaxDepth - 1, '[') + string_of("x", size / 2) + std::string(kMaxDepth - 1, ']');
  struct Shape {
    const char* name;
    std::string text;
  } shapes[] = {
      {"empty arrays", repeated("[]", size)},
      {"nested empty arrays", repeated("[[],[[]]]", size)},
      {"empty objects", repeated("{}", size)},
      {"integers", repeated("1", size)},
      {"floats", repeated("1.5", size)},
      {"short strings", repeated(R"("a")", size)},
      {"strings past the in-place length", repeated(R"("0123456789abcdefgh")", size)},
      {"deep arrays", repeated(deep, size)},
      {"members", members(R"("k":0)", size)},
      {"long members", members(R"("a-rather-long-member-name":"a-rather-long-value")", size)},
      {"long member names", long_names},
      {"one string", string_of("x", size)},
      {"one string just past a doubling", string_of("x", size / 2 + 1)},
      {"escapes", string_of(R"(\u0041)", size / 6)},
      {"simple escapes", string_of(R"(\n\t\"\\)", size / 8)},
      {"escapes of each width", string_of(R"(\u0041\u00e9\u20ac\n)", size / 20)},
      {"surrogate pairs", string_of(R"(\ud83d\ude00)", size / 12)},
      {"a string nested as deep as allowed", deepest},
      {"a long float", "[0." + std::string(size, '1') + "]"},
  };
  struct Case {
    std::string name;
    std::string text;
    bool parses;
  };
  std::vector<Case> cases = {
      {"a 4 MiB number", std::string(4 * size, '1'), false},
      {"a string ending in a control byte", "\"" + std::string(4 * size, 'x') + '\x01', false},
      {"an unterminated string", "\"" + std::string(4 * size, 'x'), false},
      {"invalid UTF-8", "\"" + std::string(size, 'x') + "\xff\"", false},
      {"a failure after a large valid prefix", repeated(R"("abc")", size) + "x", false},
  };
  for (const Shape& shape : shapes) {
    const std::string& text = shape.text;
    ASSERT_TRUE(parse(text)) << shape.name;
    cases.push_back({shape.name, text, true});
    cases.push_back({fmt::format("{}, cut short", shape.name), text.substr(0, text.size() - 1), false});
    cases.push_back({fmt::format("{}, a control byte last", shape.name), text.substr(0, text.size() - 1) + '\x01',
                     false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t taken = 0;
    heap_count::watch(taken);
    auto parsed = parse(c.text, [&](std::size_t bytes) {
      taken += bytes;
      return true;
    });
    const heap_count::Seen seen = heap_count::stop();
    ASSERT_EQ(parsed.has_value(), c.parses) << (parsed ? std::string() : parsed.error().message());
    EXPECT_LE(seen.most, taken) << "at most " << seen.most << " bytes in use";
    EXPECT_LE(seen.most_untaken, 0) << "bytes in use before they were taken";
    if (!parsed) {
      const std::string message = parsed.error().message();
      EXPECT_LE(message.size(), 240u) << message.substr(0, 400);
      EXPECT_NE(message.find("line 1"), std::string::npos) << message;
    }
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
