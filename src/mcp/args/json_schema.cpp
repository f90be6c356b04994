/*
 * Builds JSON Schema documents from flat member lists and rearranges them for sending.
 * object_schema calls property for each member and passes the finished root to ordered, which
 * recurses through ordered_member to reach nested schemas. publish takes such a document and
 * strips two root members with swap_removed, which disturbs the order that ordered set up. No
 * state is shared: each function returns a new value, and all of them rely on Json keeping members
 * in insertion order.
 */
#include "mcp/args/json_schema.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string>

namespace orvane::mcp::schema {

using json::Json;

namespace {

// Members that lead every schema object, in this order.
constexpr std::array<std::string_view, 6> kLeading = {"$schema", "title",  "description",
                                                      "type",    "format", "properties"};

// Keywords whose value is one schema, a list of schemas, or a map of them.
constexpr std::array<std::string_view, 3> kOneSchema = {"items", "additionalProperties", "not"};
constexpr std::array<std::string_view, 4> kSchemaList = {"prefixItems", "anyOf", "oneOf",
                                                          "allOf"};
// The keys inside these maps are names chosen by the user of the schema, not keywords. A property
// called "type" must therefore keep its place, and only its value is reordered.
constexpr std::array<std::string_view, 2> kSchemaMap = {"properties", "$defs"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view key) {
  for (std::string_view k : list) {
    if (k == key) return true;
  }
  return false;
}

// Decides by keyword whether a value holds schemas to descend into. A list or map keyword whose
// value has another JSON type falls through to the plain copy at the end.
Json ordered_member(std::string_view key, const Json& value) {
  if (contains(kOneSchema, key)) return ordered(value);
  if (contains(kSchemaList, key) && value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(ordered(element));
    return out;
  }
  if (contains(kSchemaMap, key) && value.is_object()) {
    Json out = Json::object();
    // Appends straight to the underlying sequence, skipping the key lookup of operator[]. That is
    // sound because the keys come from an existing object and so are already unique.
    auto& entries = out.get_ref<Json::object_t&>();
    for (auto it = value.begin(); it != value.end(); ++it) {
      entries.emplace_back(it.key(), ordered(it.value()));
    }
    return out;
  }
  // Plain data such as "required", "enum" or "default" is copied as it is, even when it contains
  // objects.
  return value;
}

Json type_of(Kind kind) {
  switch (kind) {
    case Kind::string:
      return "string";
    case Kind::optional_string:
      return Json::array({"string", "null"});
    case Kind::string_list:
      return "array";
    case Kind::optional_string_list:
      return Json::array({"array", "null"});
    case Kind::uint32:
      return "integer";
    case Kind::optional_uint32:
    case Kind::optional_int64:
      return Json::array({"integer", "null"});
    case Kind::optional_bool:
      return Json::array({"boolean", "null"});
  }
  // Reached only if kind holds a value outside the enumerators; each named kind returns above.
  return nullptr;
}

}  // namespace

// For optional_uint32 with a description the result is description, "type" ["integer","null"],
// "format" "uint32", "minimum" 0, "default" null.
Json property(Kind kind, std::string_view description) {
  Json out = Json::object();
  if (!description.empty()) out["description"] = std::string(description);
  out["type"] = type_of(kind);
  switch (kind) {
    case Kind::uint32:
    case Kind::optional_uint32:
      out["format"] = "uint32";
      out["minimum"] = 0;
      break;
    case Kind::optional_int64:
      out["format"] = "int64";
      break;
    case Kind::string_list:
    case Kind::optional_string_list:
      // The nested braces matter: a single pair whose first element is a string becomes the object
      // {"type":"string"}, not an array.
      out["items"] = Json{{"type", "string"}};
      break;
    default:
      break;
  }
  if (is_optional(kind)) out["default"] = nullptr;
  return out;
}

Json object_schema(std::string_view title, std::string_view description,
                   std::span<const Member> members) {
  Json root = Json::object();
  root["$schema"] = std::string(kDraft202012);
  root["title"] = std::string(title);
  if (!description.empty()) root["description"] = std::string(description);
  root["type"] = "object";
  Json properties = Json::object();
  Json required = Json::array();
  for (const Member& m : members) {
    // Member names must be unique, since a repeated name overwrites the earlier property.
    properties[std::string(m.name)] = property(m.kind, m.description);
    if (!is_optional(m.kind)) required.push_back(std::string(m.name));
  }
  if (!properties.empty()) root["properties"] = std::move(properties);
  if (!required.empty()) root["required"] = std::move(required);
  return ordered(root);
}

// Emits each member once in three passes: leading keys, the rest, then "$defs". For example $defs,
// required, type comes out as type, required, $defs.
Json ordered(const Json& schema) {
  // A schema may also be a bare true or false, as in "additionalProperties": false, which has
  // nothing to order.
  if (!schema.is_object()) return schema;
  Json out = Json::object();
  auto& entries = out.get_ref<Json::object_t&>();
  for (std::string_view key : kLeading) {
    auto it = schema.find(key);
    if (it != schema.end()) entries.emplace_back(std::string(key), ordered_member(key, *it));
  }
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    if (contains(kLeading, it.key()) || it.key() == "$defs") continue;
    entries.emplace_back(it.key(), ordered_member(it.key(), it.value()));
  }
  if (auto it = schema.find("$defs"); it != schema.end()) {
    entries.emplace_back("$defs", ordered_member("$defs", *it));
  }
  return out;
}

Json swap_removed(const Json& object, std::string_view key) {
  if (!object.is_object()) return object;
  const auto& entries = object.get_ref<const Json::object_t&>();
  auto found = entries.begin();
  while (found != entries.end() && found->first != key) ++found;
  if (found == entries.end()) return object;
  // The early return above guarantees at least one entry, so stepping back from the end is valid.
  const auto last = entries.end() - 1;
  Json out = Json::object();
  auto& kept = out.get_ref<Json::object_t&>();
  // Stops before the last entry, which is written at the position of the removed one. If the
  // removed key is itself last, the loop never meets it and it is simply dropped.
  for (auto it = entries.begin(); it != last; ++it) {
    const auto& entry = it == found ? *last : *it;
    kept.emplace_back(entry.first, entry.second);
  }
  return out;
}

Result<Json> publish(const Json& schema) {
  // The contains test must come before at, which throws on a missing key. A type list such as
  // ["object","null"] does not equal "object" and is refused.
  const bool is_object_schema = schema.is_object() && schema.contains("type") &&
                                schema.at("type") == "object";
  if (!is_object_schema) {
    return fail("an input schema must describe an object (root \"type\" \"object\")");
  }
  // The order of the two removals shows in the result. From $schema, title, description, type,
  // properties, required, removing title gives $schema, required, description, type, properties,
  // and removing description then gives $schema, required, properties, type. Nested titles and
  // descriptions stay.
  return swap_removed(swap_removed(schema, "title"), "description");
}

}  // namespace orvane::mcp::schema
