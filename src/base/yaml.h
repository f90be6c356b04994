// Strict YAML over libyaml's event API: exactly one document, no repeated
// keys, nesting bounded, and written scalars quoted wherever plain YAML would
// read them as something other than a string.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvane::yaml {

// Where a node starts, 0-based.
struct Mark {
  std::size_t line = 0;
  std::size_t column = 0;
};

// One node of a parsed document. Aliases share the node of their anchor.
struct Node {
  enum class Kind { Null, Scalar, Sequence, Mapping };
  using Ptr = std::shared_ptr<const Node>;

  Kind kind = Kind::Null;
  // A scalar's text as read; for a null, the word written ("~", "null",
  // "Null", "NULL") or empty.
  std::string text;
  std::string tag;     // the explicit tag, resolved ("tag:yaml.org,2002:int"); empty when none
  bool plain = false;  // a plain scalar (not quoted, not a block scalar)
  Mark mark;
  std::vector<Ptr> items;                     // a sequence's entries
  std::vector<std::pair<Ptr, Ptr>> members;  // a mapping's keys and values, in order

  bool is_null() const { return kind == Kind::Null; }
  bool is_scalar() const { return kind == Kind::Scalar; }
  bool is_sequence() const { return kind == Kind::Sequence; }
  bool is_mapping() const { return kind == Kind::Mapping; }
};

// A mapping of text keys to text values, in order.
using TextMap = std::vector<std::pair<std::string, std::string>>;

// Nesting deeper than this is refused.
inline constexpr std::size_t kMaxDepth = 256;

// The one document of `text`, none when the stream holds no document at all
// (nothing, blank lines or comments). A second document, a repeated key at
// any level, an unknown alias or nesting past kMaxDepth is an error; parse
// errors name their line and column.
Result<std::optional<Node::Ptr>> load_document(std::string_view text);

// The same, where no document at all is an error too.
Result<Node::Ptr> load_single_document(std::string_view text);

// Reads the members named in `names` from a document that must be one mapping
// (a document holding only an empty value counts as an empty one). Their
// values must be scalars, read as text, without a NUL character, or null,
// read as empty text; other
// members are ignored whatever they hold. No document at all, a second
// document or a repeated key is an error.
Result<TextMap> read_text_members(std::string_view text, std::initializer_list<std::string_view> names);

// Writes a block mapping, keys in the given order, that read_text_members
// reads back. Fails on a key or value that is not valid UTF-8 or holds a NUL
// character, naming it.
Result<std::string> write_text_map(const TextMap& members);

// Every YAML writer checks its text here first: a reader refuses what is not
// valid UTF-8 (a surrogate, a lead byte past F4), so such a file could not be
// read again. The error names `name`, never the text.
Status check_writable(std::string_view name, std::string_view value);

// True when `value` written plainly would not read back as the same string.
bool needs_quotes(std::string_view value);

// "null", "a scalar", "a sequence" or "a mapping", for decode errors.
std::string kind_name(const Node& node);

// " at line L column C" of the node (1-based).
std::string position(const Node& node);

}  // namespace orvane::yaml
