#include "base/json.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_room.h"
#include "base/record_codec.h"
#include "support/heap_count.h"
#include "support/sanitizers.h"

namespace heap_count = orvane::testing::heap_count;

// A record read from a text within a room, for the allocation tests.
namespace orvane::json::testing_records {

struct Part {
  std::string name;
  RawValue value;
  std::string type;
};
constexpr auto describe(record::Of<Part>) {
  using namespace record;
  return schema<Part>("Part", field("name", &Part::name), field("value", &Part::value), field("$type", &Part::type));
}

struct Whole {
  std::string text;
  std::vector<Part> parts;
  std::int64_t count = 0;
};
constexpr auto describe(record::Of<Whole>) {
  using namespace record;
  return schema<Whole>("Whole", field("text", &Whole::text), field("parts", &Whole::parts),
                       field("count", &Whole::count));
}

}  // namespace orvane::json::testing_records

ORVANE_RECORD_INPUT(orvane::json::testing_records::Whole);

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
      // The parser would stop at a NUL byte, leaving what follows it unread.
      {std::string("[1]\0[2]", 7), "a NUL byte after the value at line 1 column 4"},
      {std::string("{}\n \0", 5), "a NUL byte after the value at line 2 column 2"},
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

// An object of `count` members named by their number, `length` bytes each.
std::string named_members(std::size_t length, int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += fmt::format("\"{:0>{}}\":0,", i, length);
  text.back() = '}';
  return text;
}

// `value` as the first member of objects nested `depth` deep, each with a
// member after it.
std::string before_a_member(const std::string& value, int depth) {
  std::string text = value;
  for (int i = 0; i < depth; ++i) text = R"({"a":)" + text + R"(,"b":0})";
  return text;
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
    std::string name;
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
      {"a long string after a shorter one",
       "[" + string_of("x", 250'000) + "," + string_of("y", 3'937'768) + "]"},
      {"strings just past a doubling", repeated(string_of("x", 3841), 1040 * 3844)},
      {"a large value before another member", before_a_member(repeated("[]", 3 << 20), 1)},
      {"large values before other members, nested", before_a_member(repeated("[]", 3 << 20), 5)},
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
  std::vector<Shape> more(std::begin(shapes), std::end(shapes));
  // Long objects, their vector just short of and just past a doubling,
  // with names around the allocator's steps.
  for (std::size_t length : {16, 24, 28, 40, 41}) {
    for (int count : {65'000, 65'537}) {
      more.push_back({fmt::format("{} members named in {} bytes", count, length), named_members(length, count)});
    }
  }
  for (const Shape& shape : more) {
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
    // Freed within what it took, as a tree that was read is freed.
    if (parsed) dismantle(*parsed);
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

// A record's decode takes what it holds before it is spent, the parse's and
// the record's each within their own steps: a text copied from the tree, a
// value copied whole, one that an object's later member would have copied
// before, and a decode that fails on a wrong type, placed by reading the
// text again within the room.
TEST(JsonTest, WhatARecordsDecodeHoldsIsTakenBeforeItIsSpent) {
  // The sanitizer's allocator lays out the heap its own way: there the
  // routes are followed, not counted.
  const bool counted = !testing::kSanitized;
  const std::size_t size = 1024 * 1024;
  const std::string text = string_of("x", 4 * size);
  auto part = [](const std::string& value) { return R"({"parts":[{"name":"Junk","value":)" + value + R"(}]})"; };
  const struct Case {
    const char* name;
    std::string text;
    bool decodes;
  } cases[] = {
      {"a long text", R"({"text":)" + text + "}", true},
      {"a value before its tag",
       R"({"parts":[{"value":)" + repeated("[]", 3 << 20) + R"(,"$type":"Junk"}]})", true},
      {"a value of strings past the in-place length", part(repeated(string_of("x", 24), size)), true},
      {"a value of objects", part(repeated(R"({"a":"b","c":[]})", size)), true},
      {"a value of long member names", part(named_members(24, 30'000)), true},
      {"a wrong type after a long text", R"({"text":)" + text + R"(,"count":"x"})", false},
      {"a wrong type after a large value", R"({"parts":[{"value":)" + repeated("[]", 3 << 20) + R"(}],"count":"x"})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t parse_taken = 0;
    ASSERT_TRUE(parse_document(c.text, [&](std::size_t bytes) {
      parse_taken += bytes;
      return true;
    }));
    std::size_t taken = 0;
    std::size_t record_taken = 0;
    bool recording = false;
    const Room room = [&](std::size_t bytes) {
      // Past what the same text's parse takes, the record's own steps.
      if (!recording && taken >= parse_taken) {
        recording = true;
        heap_count::stage(record_taken);
      }
      if (recording) record_taken += bytes;
      taken += bytes;
      return true;
    };
    heap_count::watch(taken);
    auto decoded = record::decode<testing_records::Whole>(c.text, room);
    const heap_count::Seen seen = heap_count::stop();
    ASSERT_EQ(decoded.has_value(), c.decodes) << (decoded ? std::string() : decoded.error().to_string());
    if (counted) {
      EXPECT_LE(seen.most_untaken, 0) << "bytes in use before they were taken";
      EXPECT_LE(seen.most_untaken_in_stage, 0) << "bytes of the record in use before the record took them";
    }
    if (!decoded) {
      EXPECT_NE(decoded.error().to_string().find("invalid type: string \"x\", expected a 64-bit integer at `count`, "
                                                 "line 1 column"),
                std::string::npos)
          << decoded.error().to_string();
      // The reading that places it, on its own.
      std::size_t locating = 0;
      const Room reading = [&](std::size_t bytes) {
        locating += bytes;
        return true;
      };
      const Path count = {{"count", 0, false}};
      heap_count::watch(locating);
      const auto at = locate(c.text, count, reading);
      const long long untaken = heap_count::stop().most_untaken;
      if (counted) {
        EXPECT_LE(untaken, 0) << "bytes in use before the reading took them";
      }
      EXPECT_EQ(at, locate(c.text, count));
    }
  }
}

// The parse's memory model assumes libstdc++'s growth of a std::string (in
// place up to 15 bytes, then doubling; a moved-from one in place again; a
// cleared one keeping its block) and of a std::vector (doubling from one),
// and glibc's blocks: under another library this fails first.
TEST(JsonTest, TheLibrariesGrowAsTheMemoryModelAssumes) {
  std::string text;
  std::vector<char> bytes;
  std::vector<std::size_t> text_steps{text.capacity()};
  std::vector<std::size_t> byte_steps;
  for (int i = 0; i < 5000; ++i) {
    text.push_back('x');
    bytes.push_back('x');
    if (text.capacity() != text_steps.back()) text_steps.push_back(text.capacity());
    if (byte_steps.empty() || bytes.capacity() != byte_steps.back()) byte_steps.push_back(bytes.capacity());
  }
  EXPECT_EQ(text_steps, (std::vector<std::size_t>{15, 30, 60, 120, 240, 480, 960, 1920, 3840, 7680}));
  EXPECT_EQ(byte_steps, (std::vector<std::size_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192}));
  const std::string moved = std::move(text);
  EXPECT_EQ(text.capacity(), 15u);  // NOLINT: the moved-from state is what is checked
  std::string cleared = moved;
  cleared.clear();
  EXPECT_EQ(cleared.capacity(), moved.size());
  if (testing::kSanitized) return;  // the sanitizer's allocator lays out the heap its own way
  for (std::size_t size : {0, 1, 8, 24, 25, 40, 41, 100, 1000, 128 * 1024 - 1, 128 * 1024, 1 << 20}) {
    void* block = std::malloc(size);
    EXPECT_LE(malloc_usable_size(block) + sizeof(std::size_t), heap_block(size)) << size;
    std::free(block);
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
  const Room room = [](std::size_t) { return true; };
  const Room none = [](std::size_t) { return false; };
  for (const auto& c : cases) {
    EXPECT_EQ(locate(text, c.path), c.at) << path_text(c.path);
    EXPECT_EQ(locate(text, c.path, room), c.at) << path_text(c.path);
    EXPECT_EQ(locate(text, c.path, none), std::nullopt) << path_text(c.path);
  }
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

// Within a room, the text is the one written without, held in one buffer of
// its length, each byte of it taken before it is spent; a room that refuses
// leaves nothing written.
TEST(JsonTest, WritingWithinARoomHoldsOneBufferOfTheTextsLength) {
  Json large = Json::array();
  for (int i = 0; i < 20000; ++i)
    large.push_back(Json{{"id", fmt::format("4-{}", i)}, {"text", fmt::format("line \"{}\"\n\t\x01\xff é", i)}});
  struct Case {
    const char* name;
    Json value;
  } cases[] = {
      {"a small object", *parse(R"({"name": "Zoë \"q\"", "e": [], "o": {}, "l": [1, {"k": true}]})")},
      {"invalid UTF-8 and a control byte", Json{{"t", std::string("a\xFF" "b\x01")}}},
      {"an empty array", Json::array()},
      {"a long list", large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool indented : {true, false}) {
      const std::string expected = indented ? pretty(c.value) : compact(c.value);
      std::size_t taken = 0;
      const Room room = [&](std::size_t bytes) {
        taken += bytes;
        return true;
      };
      if (!testing::kSanitized) heap_count::watch(taken);
      auto text = indented ? pretty(c.value, room) : compact(c.value, room);
      const heap_count::Seen seen = heap_count::stop();
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, expected);
      // Past the sizes a string rounds up to twice its inline room.
      if (text->size() > 64) {
        EXPECT_EQ(text->capacity(), text->size());
      }
      if (testing::kSanitized) continue;
      // But the writer's own small buffers.
      constexpr long long kWriter = 2048;
      EXPECT_LE(seen.most_untaken, kWriter) << "bytes in use before they were taken";
      EXPECT_LE(seen.most, static_cast<long long>(heap_block(text->size() + 1)) + kWriter) << "at most " << seen.most;
      const Room refusing = [](std::size_t) { return false; };
      heap_count::watch(taken = 0);
      auto refused = indented ? pretty(c.value, refusing) : compact(c.value, refusing);
      EXPECT_LE(heap_count::stop().most, 64 * 1024);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message(), "the text outgrew the room it was given");
    }
  }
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
