/*
 * Turns YAML text into a tree of shared nodes and writes flat text maps back out, with libyaml
 * scanning and emitting. Loading pulls one event at a time into Builder, whose stack of frames
 * holds the collections still open; a finished node goes through add, which gives it to the
 * enclosing frame or makes it the root. read_text_members picks named scalars out of such a tree.
 * write_text_map checks each member before it emits the first event, then sends events in the
 * order libyaml requires: stream, document, mapping, scalars in pairs, and the matching ends.
 */
#include "base/yaml.h"

#include <fmt/format.h>
#include <yaml.h>

#include <map>
#include <regex>
#include <set>

#include "base/text.h"

namespace orvane::yaml {

std::string kind_name(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Scalar: return "a scalar";
    case Node::Kind::Sequence: return "a sequence";
    case Node::Kind::Mapping: return "a mapping";
  }
  return "an undefined value";
}

namespace {

std::string at(Mark m) { return fmt::format(" at line {} column {}", m.line + 1, m.column + 1); }

Mark mark_of(const yaml_mark_t& m) { return Mark{m.line, m.column}; }

// Reader errors carry only a byte offset.
Mark mark_at_offset(std::string_view text, std::size_t offset) {
  Mark m;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++m.line;
      m.column = 0;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes (10xxxxxx) are skipped, so columns count code points: in "é:" the
      // byte offset 2 gives column 1.
      ++m.column;
    }
  }
  return m;
}

std::string parser_error(const yaml_parser_t& p, std::string_view text) {
  const std::string problem = p.problem ? p.problem : "invalid YAML";
  if (p.error == YAML_READER_ERROR) return problem + at(mark_at_offset(text, p.problem_offset));
  std::string out = problem + at(mark_of(p.problem_mark));
  // The context says what was being parsed and where that began, so an unclosed collection is
  // reported with its start as well as the place of the problem.
  if (p.context) out += fmt::format(", {}{}", p.context, at(mark_of(p.context_mark)));
  return out;
}

// libyaml gives a null pointer for an absent anchor or tag; here that becomes an empty view. The
// view borrows the event's memory, so it must be copied before the event is deleted.
std::string_view text_of(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : std::string_view(); }

// Frees the libyaml parser on each early return of Builder::run. Copying is disabled because two
// copies would delete the same buffers.
struct Parser {
  yaml_parser_t p;
  Parser() { yaml_parser_initialize(&p); }
  ~Parser() { yaml_parser_delete(&p); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

// Frees one event at the end of its scope. It starts zeroed, which is libyaml's "no event" type,
// so nothing is left to free when parsing fails.
struct Event {
  yaml_event_t e{};
  ~Event() { yaml_event_delete(&e); }
};

// An exact match: `Null` is a null word, `nULL` is text. The empty string covers `key:` with
// nothing after it.
bool is_null_word(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::shared_ptr<Node> scalar_node(const yaml_event_t& e) {
  auto node = std::make_shared<Node>();
  // Copied by length, since a double-quoted scalar can hold a NUL through an escape.
  node->text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
  node->tag = std::string(text_of(e.data.scalar.tag));
  node->plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
  node->mark = mark_of(e.start_mark);
  // Quotes or a tag turn a null word back into text: `~` is null, while `"~"` and `!!str ~` are
  // scalars. An explicit `!!null` tag gives a null whatever the text says.
  const bool null_by_word = node->plain && node->tag.empty() && is_null_word(node->text);
  node->kind = null_by_word || node->tag == "tag:yaml.org,2002:null" ? Node::Kind::Null : Node::Kind::Scalar;
  return node;
}

// Builds the tree from the event stream, one open collection per frame.
class Builder {
 public:
  // Keeps a view, so the text must outlive run().
  explicit Builder(std::string_view text) : text_(text) {}

  Result<std::optional<Node::Ptr>> run() {
    Parser parser;
    yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(text_.data()), text_.size());
    // A fixed encoding keeps libyaml from detecting one, so UTF-16 input is not converted.
    yaml_parser_set_encoding(&parser.p, YAML_UTF8_ENCODING);
    for (;;) {
      Event ev;
      if (!yaml_parser_parse(&parser.p, &ev.e)) return fail(parser_error(parser.p, text_));
      const yaml_event_t& e = ev.e;
      switch (e.type) {
        // Still unset when the stream held no document. A document with no content does send an
        // empty plain scalar, so its root is a null node.
        case YAML_STREAM_END_EVENT: return root_;
        case YAML_DOCUMENT_START_EVENT:
          // Counted at the start event, so a second document is refused before its nodes could
          // replace root_.
          if (documents_++ > 0) return fail(fmt::format("more than one YAML document{}", at(mark_of(e.start_mark))));
          break;
        case YAML_SCALAR_EVENT: ORVANE_TRY(add(scalar_node(e), text_of(e.data.scalar.anchor))); break;
        case YAML_ALIAS_EVENT: {
          // A collection's anchor is recorded when it ends, so an alias inside a collection cannot
          // reach that collection and the tree has no cycles.
          auto found = anchors_.find(std::string(text_of(e.data.alias.anchor)));
          if (found == anchors_.end())
            return fail(fmt::format("unknown anchor `{}`{}", text_of(e.data.alias.anchor), at(mark_of(e.start_mark))));
          ORVANE_TRY(add(found->second, {}));
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
          ORVANE_TRY(open(Node::Kind::Sequence, e, text_of(e.data.sequence_start.anchor),
                          text_of(e.data.sequence_start.tag)));
          break;
        case YAML_MAPPING_START_EVENT:
          ORVANE_TRY(open(Node::Kind::Mapping, e, text_of(e.data.mapping_start.anchor),
                          text_of(e.data.mapping_start.tag)));
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          // The frame is popped before add runs, so that add sees the enclosing collection on top,
          // or no frame at all for the root.
          Frame done = std::move(frames_.back());
          frames_.pop_back();
          ORVANE_TRY(add(std::move(done.node), done.anchor));
          break;
        }
        default: break;
      }
    }
  }

 private:
  struct Frame {
    std::shared_ptr<Node> node;
    std::string anchor;
    Node::Ptr key;  // a mapping's key still waiting for its value
    // Texts of the scalar keys met so far, kept to find repeats.
    std::set<std::string> keys;
  };

  Status open(Node::Kind kind, const yaml_event_t& e, std::string_view anchor, std::string_view tag) {
    // Checked before the push: 256 collections may be open at once, and the 257th is refused.
    if (frames_.size() >= kMaxDepth)
      return fail(fmt::format("nesting deeper than {} levels{}", kMaxDepth, at(mark_of(e.start_mark))));
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->tag = std::string(tag);
    node->mark = mark_of(e.start_mark);
    frames_.push_back(Frame{std::move(node), std::string(anchor), nullptr, {}});
    return {};
  }

  // Places a finished node. In a mapping, calls alternate between key and value: for `a: 1` the
  // first call parks "a" in the frame's key, and the second pairs it with 1 and clears the key
  // again.
  Status add(Node::Ptr node, std::string_view anchor) {
    // A later anchor of the same name replaces the earlier one, so an alias gets the latest before
    // it.
    if (!anchor.empty()) anchors_[std::string(anchor)] = node;
    if (frames_.empty()) {
      root_ = std::move(node);
      return {};
    }
    Frame& top = frames_.back();
    if (top.node->is_sequence()) {
      top.node->items.push_back(std::move(node));
    } else if (!top.key) {
      // Scalar keys are compared by text alone, so `a` and `"a"` count as the same key.
      if (node->is_scalar() && !top.keys.insert(node->text).second)
        return fail(fmt::format("duplicate key `{}`{}", node->text, position(*node)));
      top.key = std::move(node);
    } else {
      top.node->members.emplace_back(std::move(top.key), std::move(node));
      top.key = nullptr;
    }
    return {};
  }

  std::string_view text_;
  std::vector<Frame> frames_;
  std::map<std::string, Node::Ptr> anchors_;
  std::optional<Node::Ptr> root_;
  int documents_ = 0;
};

}  // namespace

std::string position(const Node& node) { return at(node.mark); }

Result<std::optional<Node::Ptr>> load_document(std::string_view text) { return Builder(text).run(); }

Result<Node::Ptr> load_single_document(std::string_view text) {
  ORVANE_TRY_ASSIGN(std::optional<Node::Ptr> doc, load_document(text));
  if (!doc) return fail("no YAML document");
  return *doc;
}

Result<TextMap> read_text_members(std::string_view text, std::initializer_list<std::string_view> names) {
  ORVANE_TRY_ASSIGN(Node::Ptr doc, load_single_document(text));
  TextMap out;
  if (doc->is_null()) return out;
  if (!doc->is_mapping()) return fail(fmt::format("invalid type: {}, expected a mapping", kind_name(*doc)));
  for (const auto& [k, v] : doc->members) {
    // Must come before the name test, because a null key also carries text, such as "~".
    if (!k->is_scalar()) continue;
    bool wanted = false;
    // The result follows the document's order, not that of `names`, and a name the document lacks
    // has no entry.
    for (auto name : names) wanted = wanted || name == k->text;
    if (!wanted) continue;
    std::string value;
    if (v->is_scalar()) {
      // These values end up in file names, URLs and headers, all C strings.
      if (v->text.find('\0') != std::string::npos)
        return fail(fmt::format("{}: invalid value: the text holds a NUL character{}", k->text, position(*v)));
      // The text is taken as written, with no number or boolean conversion: `010` stays "010".
      value = v->text;
    } else if (!v->is_null()) {
      return fail(fmt::format("{}: invalid type: {}, expected a string{}", k->text, kind_name(*v), position(*v)));
    }
    out.emplace_back(k->text, std::move(value));
  }
  return out;
}

bool needs_quotes(std::string_view value) {
  // Plain scalars that YAML 1.1 or 1.2 resolves to null, a boolean or a number.
  static const std::regex non_string(
      "~|null|Null|NULL|"
      "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
      "[-+]?(0|[1-9][0-9_]*)|[-+]?0[0-7_]+|[-+]?0o[0-7]+|[-+]?0x[0-9a-fA-F_]+|[-+]?0b[01_]+|"
      "[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+|"
      "[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)",
      std::regex::ECMAScript | std::regex::optimize);
  // A plain empty scalar would read back as null.
  if (value.empty()) return true;
  // The whole value has to match: `12`, `0x1F` and `12:30` need quotes, `12a` and `1.2.3` do not.
  // Characters that clash with YAML syntax are not judged here; libyaml handles those when it
  // emits.
  return std::regex_match(value.begin(), value.end(), non_string);
}

namespace {

// Gathers libyaml's output in `out`. The emitter holds a pointer to this object, so the object
// must stay where it was built, hence no copies.
struct Emitter {
  yaml_emitter_t e;
  std::string out;
  Emitter() {
    yaml_emitter_initialize(&e);
    yaml_emitter_set_output(&e, &Emitter::write, this);
    yaml_emitter_set_unicode(&e, 1);
    yaml_emitter_set_width(&e, -1);  // never fold long values
  }
  ~Emitter() { yaml_emitter_delete(&e); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  static int write(void* self, unsigned char* buffer, size_t size) {
    // Called once per flushed buffer, so the pieces are appended; returning 1 reports success to
    // libyaml.
    static_cast<Emitter*>(self)->out.append(reinterpret_cast<const char*>(buffer), size);
    return 1;
  }

  // Emits an initialised event; the emitter takes it over either way.
  Status emit(int initialised, yaml_event_t& event) {
    if (!initialised) return fail("invalid text for YAML (not valid UTF-8)");
    if (!yaml_emitter_emit(&e, &event)) return fail(e.problem ? e.problem : "YAML emitter failed");
    return {};
  }
};

}  // namespace

Status check_writable(std::string_view name, std::string_view value) {
  if (!text::is_valid_utf8(value)) return fail(fmt::format("{}: the text is not valid UTF-8", name));
  return {};
}

namespace {

// What read_text_members gives back: writable text without a NUL, which that
// reader refuses.
Status check_text_member(std::string_view name, std::string_view value) {
  ORVANE_TRY(check_writable(name, value));
  if (value.find('\0') != std::string_view::npos) return fail(fmt::format("{}: the text holds a NUL character", name));
  return {};
}

}  // namespace

Result<std::string> write_text_map(const TextMap& members) {
  for (const auto& [key, value] : members) {
    // A key is named only when it can be shown.
    ORVANE_TRY(check_text_member(check_text_member("", key) ? key : "a key", key));
    // The key has passed its own check by now, so it can be shown in this message.
    ORVANE_TRY(check_text_member(key, value));
  }
  Emitter em;
  yaml_event_t ev;
  // `ev` is passed by reference and the initialiser runs before emit's body, so emit sees the
  // filled event. One variable serves each step because the emitter takes over the contents.
  ORVANE_TRY(em.emit(yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING), ev));
  ORVANE_TRY(em.emit(yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1), ev));
  // An empty map comes out as `{}`, since block style has no way to write one.
  ORVANE_TRY(em.emit(yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE), ev));
  const auto scalar = [&](std::string_view text, bool quoted) -> Status {
    auto* bytes = reinterpret_cast<const yaml_char_t*>(text.data());
    // Plain is a request: libyaml falls back to quotes where the syntax demands it, as for text
    // with `: ` in it. Both implicit flags are 1, so neither style writes a tag.
    const auto style = quoted ? YAML_DOUBLE_QUOTED_SCALAR_STYLE : YAML_PLAIN_SCALAR_STYLE;
    return em.emit(yaml_scalar_event_initialize(&ev, nullptr, nullptr, bytes, static_cast<int>(text.size()), 1, 1, style),
                   ev);
  };
  // A line break reads back best from escapes.
  const auto quoted = [](std::string_view text) { return needs_quotes(text) || text.find('\n') != std::string::npos; };
  for (const auto& [key, value] : members) {
    ORVANE_TRY(scalar(key, quoted(key)));
    ORVANE_TRY(scalar(value, quoted(value)));
  }
  ORVANE_TRY(em.emit(yaml_mapping_end_event_initialize(&ev), ev));
  ORVANE_TRY(em.emit(yaml_document_end_event_initialize(&ev, 1), ev));
  ORVANE_TRY(em.emit(yaml_stream_end_event_initialize(&ev), ev));
  if (!yaml_emitter_flush(&em.e)) return fail(em.e.problem ? em.e.problem : "YAML emitter failed");
  // A member is not moved implicitly on return, so without std::move the text would be copied.
  return std::move(em.out);
}

}  // namespace orvane::yaml
