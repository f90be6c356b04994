// Strict YAML helpers over yaml-cpp: exactly one document, no repeated keys,
// and written scalars quoted wherever plain YAML would read them as something
// other than a string.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace YAML {
class Node;
}

namespace orvane::yaml {

// A mapping of text keys to text values, in order.
using TextMap = std::vector<std::pair<std::string, std::string>>;

// Reads the members named in `names` from a document that must be one mapping
// (a document holding only an empty value counts as an empty one). Their
// values must be scalars, read as text, or null, read as empty text; other
// members are ignored whatever they hold. No document at all, a second
// document or a repeated key is an error.
Result<TextMap> read_text_members(std::string_view text, std::initializer_list<std::string_view> names);

// Writes a block mapping, keys in the given order.
std::string write_text_map(const TextMap& members);

// True when `value` written plainly would not read back as the same string.
bool needs_quotes(std::string_view value);

// "null", "a scalar", "a sequence" or "a mapping", for decode errors.
std::string kind_name(const YAML::Node& node);

// " at line L column C" of the node (1-based), or "" when it has no mark.
std::string position(const YAML::Node& node);

// The one document of `text`, checked for repeated keys at every level.
Result<YAML::Node> load_single_document(std::string_view text);

}  // namespace orvane::yaml
