/*
 * Checks how input schemas are built and rearranged before they are published. property turns a
 * kind and a description into one member's schema, object_schema gathers such members under a
 * root, and publish takes the title and description off that root. ordered and swap_removed are
 * the rearranging steps, tested on their own. Member order is part of the expected result nearly
 * throughout, so the tests compare compact text or the sequence of keys.
 */
#include "mcp/args/json_schema.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvane::mcp::schema {
namespace {

using json::Json;

Json parsed(const std::string& text) {
  auto v = json::parse(text);
  // Records a failure without leaving the helper, which then returns null so that the calling test
  // can finish.
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

// Member order matters, so documents are compared as compact text.
std::string keys(const Json& object) {
  std::string out;
  // A space follows each key, the last one included, which is why the expected lists below end in
  // a space and an empty object gives an empty string.
  for (auto it = object.begin(); it != object.end(); ++it) out += it.key() + " ";
  return out;
}

// An empty description is left out rather than written as "". The optional kinds add "null" to the
// type and end with a null default. Only the unsigned kinds carry a minimum, so optional_int64
// admits negative numbers.
TEST(JsonSchemaTest, PropertyOfEachKind) {
  struct Case {
    Kind kind;
    const char* description;
    const char* expected;
  } cases[] = {
      {Kind::string, "Id.", R"({"description":"Id.","type":"string"})"},
      {Kind::string, "", R"({"type":"string"})"},
      {Kind::optional_string, "Q.", R"({"description":"Q.","type":["string","null"],"default":null})"},
      {Kind::string_list, "L.",
       R"({"description":"L.","type":"array","items":{"type":"string"}})"},
      {Kind::optional_string_list, "L.",
       R"({"description":"L.","type":["array","null"],"items":{"type":"string"},"default":null})"},
      {Kind::uint32, "N.", R"({"description":"N.","type":"integer","format":"uint32","minimum":0})"},
      {Kind::optional_uint32, "N.",
       R"({"description":"N.","type":["integer","null"],"format":"uint32","minimum":0,"default":null})"},
      {Kind::optional_int64, "M.",
       R"({"description":"M.","type":["integer","null"],"format":"int64","default":null})"},
      {Kind::optional_bool, "", R"({"type":["boolean","null"],"default":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::compact(property(c.kind, c.description)), c.expected) << c.expected;
  }
}

TEST(JsonSchemaTest, ObjectSchemaListsRequiredInMemberOrder) {
  // An optional member comes first on purpose: "required" must skip b and still keep a before n.
  const std::vector<Member> members = {
      {"b", Kind::optional_string, "B.\nsecond line"},
      {"a", Kind::string, ""},
      {"n", Kind::uint32, "N."},
  };
  EXPECT_EQ(json::compact(object_schema("Rec", "", members)),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"Rec",)"
            R"("type":"object","properties":{"b":{"description":"B.\nsecond line",)"
            R"("type":["string","null"],"default":null},"a":{"type":"string"},)"
            R"("n":{"description":"N.","type":"integer","format":"uint32","minimum":0}},)"
            R"("required":["a","n"]})");

  // No members: neither "properties" nor "required"; an own description sits
  // after the title.
  EXPECT_EQ(json::compact(object_schema("Empty", "Own.", {})),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"Empty",)"
            R"("description":"Own.","type":"object"})");
}

// The input has its members out of order at several depths. Property x arrives as default, items,
// type, description and must leave as description, type, default, items. The same happens inside
// items and inside the list under anyOf. Names under properties and $defs are not sorted: x stays
// before w, and z before a.
TEST(JsonSchemaTest, OrderedPutsLeadingMembersFirstEverywhere) {
  const Json scrambled = parsed(R"({
    "$defs": {"z": {"minimum": 1, "type": "integer"}, "a": {"type": "string"}},
    "required": ["x"],
    "properties": {
      "x": {"default": null, "items": {"minLength": 1, "type": "string"}, "type": ["array", "null"],
            "description": "X."},
      "w": {"anyOf": [{"format": "f", "type": "string"}], "description": "W."}
    },
    "type": "object",
    "title": "T",
    "$schema": "S"
  })");
  EXPECT_EQ(json::compact(ordered(scrambled)),
            R"({"$schema":"S","title":"T","type":"object","properties":{)"
            R"("x":{"description":"X.","type":["array","null"],"default":null,)"
            R"("items":{"type":"string","minLength":1}},)"
            R"("w":{"description":"W.","anyOf":[{"type":"string","format":"f"}]}},)"
            R"("required":["x"],"$defs":{"z":{"type":"integer","minimum":1},"a":{"type":"string"}}})");
  // A value that is neither an object nor a list comes back unchanged.
  EXPECT_EQ(ordered(Json("text")), Json("text"));
}

// Removing b from a b c d gives a d c, not a c d. Removing the last member moves nothing, and a
// name that is not there leaves the object as it was.
TEST(JsonSchemaTest, SwapRemovedMovesTheLastMemberIntoTheGap) {
  const Json object = parsed(R"({"a":1,"b":2,"c":3,"d":4})");
  EXPECT_EQ(keys(swap_removed(object, "b")), "a d c ");
  EXPECT_EQ(keys(swap_removed(object, "d")), "a b c ");
  EXPECT_EQ(keys(swap_removed(object, "a")), "d b c ");
  EXPECT_EQ(keys(swap_removed(object, "missing")), "a b c d ");
  EXPECT_EQ(keys(swap_removed(parsed(R"({"a":1})"), "a")), "");
}

// The expected orders follow from swap-removing title first and description second. With both
// present, "$schema title description type properties required" becomes "$schema required
// description type properties" and then "$schema required properties type". Removing them the
// other way round would give "$schema properties required type".
TEST(JsonSchemaTest, PublishedRootOrderOfEachShape) {
  const std::vector<Member> required = {{"id", Kind::string, "Id."}};
  const std::vector<Member> optional = {{"q", Kind::optional_string, ""}};
  struct Case {
    std::string description;
    std::vector<Member> members;
    const char* root;
  } cases[] = {
      {"", required, "$schema required type properties "},
      {"Own.", required, "$schema required properties type "},
      {"", optional, "$schema properties type "},
      {"Own.", optional, "$schema properties type "},
      {"", {}, "$schema type "},
      {"Own.", {}, "$schema type "},
  };
  for (const auto& c : cases) {
    auto published = publish(object_schema("Rec", c.description, c.members));
    // The result may be read through the pointer operators only once it is known to hold a schema.
    ASSERT_TRUE(published) << c.root;
    EXPECT_EQ(keys(*published), c.root);
    EXPECT_FALSE(published->contains("title"));
    EXPECT_FALSE(published->contains("description"));
  }
}

TEST(JsonSchemaTest, PublishRefusesARootThatIsNotAnObjectSchema) {
  // Covers a different type, an object with no type, a list and null. The same message is expected
  // for each.
  for (const char* text : {R"({"type":"string"})", R"({"title":"T"})", "[]", "null"}) {
    auto published = publish(parsed(text));
    ASSERT_FALSE(published) << text;
    EXPECT_EQ(published.error().message(),
              "an input schema must describe an object (root \"type\" \"object\")");
  }
}

}  // namespace
}  // namespace orvane::mcp::schema
