/*
 * Converts between the text of an article file and its front matter plus body. On the way out,
 * render_yaml has scalar_line choose a YAML style for each text, based on what analyse found, and
 * write adds the fences and the body. On the way in, read cuts the text at the fences and
 * parse_yaml picks the known keys from the loaded mapping. The two directions depend on each
 * other: quoting, block indentation and the blank line after the closing fence are chosen so that
 * reading restores the same values.
 */
#include "cli/commands/article/frontmatter.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>

#include "base/sha256.h"
#include "base/text.h"
#include "base/yaml.h"

namespace orvane::commands::article {
namespace {

constexpr std::string_view kOpeningFenceMissing =
    "missing opening `---` frontmatter fence; file was not produced by `orvane article pull`";
constexpr std::string_view kClosingFenceMissing = "missing closing `---` frontmatter fence";

// ---- writing -------------------------------------------------------------

// One code point of valid UTF-8 starting at `i`; `i` moves past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The lead byte gives the length, and the following bytes are read without a bounds check, so
  // invalid or truncated UTF-8 must not get here. For E2 80 A8 the length is 3 and the value grows
  // from 0x2 to 0x80 to 0x2028.
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Characters a YAML file may hold as they are. Tabs, carriage returns and the
// other controls, the byte-order mark and the Unicode line and paragraph
// separators (line breaks to YAML 1.1 readers) are written escaped.
bool is_printable(char32_t c) {
  // A line feed counts as printable so that multi-line text can still become a literal block;
  // analyse records it separately as a line break.
  if (c == U'\n') return true;
  if (c >= 0x20 && c <= 0x7E) return true;
  if (c >= 0xA0 && c <= 0xD7FF) return c != 0x2028 && c != 0x2029;
  if (c >= 0xE000 && c <= 0xFFFD) return c != 0xFEFF;
  return c >= 0x10000 && c <= 0x10FFFF;
}

// Texts that a YAML reader could resolve to something else than a string,
// under either YAML 1.1 or 1.2 rules.
bool is_ambiguous(std::string_view s) {
  // A bare empty value would be read as null, so empty text is written as ''.
  if (s.empty()) return true;
  const char first = s.front();
  // Covers numbers, dates, signed values and forms such as ".inf" by first character alone. Some
  // harmless texts get quotes they do not need, which does not change their value.
  if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') return true;
  // Comparing in lower case also catches "No" and "TRUE", which some readers turn into booleans.
  const std::string lower = text::ascii_lower(s);
  static constexpr std::array<std::string_view, 12> words = {"y",   "n",   "~",   "no",   "on",   "yes",
                                                             "off", "nil", "nan", "null", "true", "false"};
  for (auto w : words)
    if (lower == w) return true;
  return false;
}

// What scalar_line needs to know about a text to choose its style. Only the space character counts
// as a blank here; a tab is not printable by the rule above and sets `special`.
struct Analysis {
  bool line_break = false;
  bool special = false;  // a character that only double quotes can carry
  bool leading_space = false;
  bool trailing_space = false;
  bool space_break = false;  // a blank at the end of a line
  bool break_space = false;  // a blank at the start of a later line
  bool indicator = false;    // something a plain scalar may not contain
};

Analysis analyse(std::string_view s) {
  Analysis a;
  // Also guards the front() and back() calls below, which need at least one character.
  if (s.empty()) return a;
  const auto blank_or_end = [&](std::size_t i) { return i >= s.size() || s[i] == ' ' || s[i] == '\n'; };
  // A plain scalar beginning this way could be taken for a document marker.
  if (s.starts_with("---") || s.starts_with("...")) a.indicator = true;
  static constexpr std::string_view first_indicators = "#,[]{}&*!|>'\"%@`";
  if (first_indicators.find(s.front()) != std::string_view::npos) a.indicator = true;
  // These three act as indicators only when a blank or the end follows, so ":x" does not match but
  // ": x" does.
  if ((s.front() == '?' || s.front() == ':' || s.front() == '-') && blank_or_end(1)) a.indicator = true;
  a.leading_space = s.front() == ' ';
  a.trailing_space = s.back() == ' ';
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(s, i);
    if (!is_printable(c)) a.special = true;
    if (c == U'\n') {
      a.line_break = true;
      if (at > 0 && s[at - 1] == ' ') a.space_break = true;
    } else if (c == U' ') {
      if (at > 0 && s[at - 1] == '\n') a.break_space = true;
    }
    // `i` is already past the colon, so this looks at the next character: "a: b" would read as a
    // mapping, while "a:b" may stay plain. A colon in first place was handled before the loop.
    if (at > 0 && c == U':' && blank_or_end(i)) a.indicator = true;
    // A "#" opens a comment only after a blank or a line break, so "C# notes" may stay plain and
    // "see #4" may not.
    if (at > 0 && c == U'#' && (s[at - 1] == ' ' || s[at - 1] == '\n')) a.indicator = true;
  }
  return a;
}

// Single quotes have no escapes except the doubled quote: "it's" becomes 'it''s'. Text with a
// `special` character therefore has to go to double_quoted.
std::string single_quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Can carry any text, which makes it the fallback for whatever the other styles cannot hold. The
// cases with a short escape leave the switch through `continue`; the rest are copied or written as
// hex.
std::string double_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(s, i);
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\0': out += "\\0"; continue;
      case U'\a': out += "\\a"; continue;
      case U'\b': out += "\\b"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\v': out += "\\v"; continue;
      case U'\f': out += "\\f"; continue;
      case U'\r': out += "\\r"; continue;
      case 0x1B: out += "\\e"; continue;
      case 0x85: out += "\\N"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    if (is_printable(c)) {
      // Copies the original bytes of the whole code point, so multi-byte characters stay readable
      // in the file.
      out.append(s.substr(at, i - at));
    } else if (c <= 0xFF) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else if (c <= 0xFFFF) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
    } else {
      out += fmt::format("\\U{:08X}", static_cast<unsigned>(c));
    }
  }
  return out + "\"";
}

// A literal block scalar whose content lines are indented by two spaces;
// the indicators keep leading blanks and the exact line-feed ending. Ends
// with a line feed.
std::string literal_block(std::string_view s) {
  // Needs non-empty text, since front() and back() are read; scalar_line comes here only when
  // there is a line break.
  std::string out = "|";
  // A reader normally takes the indentation from the first non-empty line. With a leading blank or
  // empty line that guess could be wrong, so the width is stated.
  if (s.front() == ' ' || s.front() == '\n') out += '2';
  // "a\nb" gets "|-" (no final line feed), "a\nb\n" gets "|" (exactly one), and "a\n\n" gets "|+"
  // (keep them all). A lone line feed also needs "+".
  if (s.back() != '\n') {
    out += '-';
  } else if (s.size() == 1 || s[s.size() - 2] == '\n') {
    out += '+';
  }
  out += '\n';
  bool line_start = true;
  for (char c : s) {
    if (c == '\n') {
      out += '\n';
      line_start = true;
      continue;
    }
    // Empty lines get no indentation. The indentation of the others also keeps a "---" line inside
    // a value from matching the closing fence in read.
    if (line_start) out += "  ";
    out += c;
    line_start = false;
  }
  // Ends the last line in the file when the text itself does not; the "-" indicator makes the
  // reader drop this line feed again.
  if (!line_start) out += '\n';
  return out;
}

// The scalar for `s` and the end of its line.
Result<std::string> scalar_line(std::string_view s, std::string_view key) {
  // Must come first: text refused here never reaches analyse, which decodes without checks.
  ORVANE_TRY(yaml::check_writable(key, s));
  const Analysis a = analyse(s);
  if (a.line_break) {
    // Blanks at a line's end are invisible in a block and easily lost to editors, so such text
    // goes into double quotes on one line with \n escapes.
    const bool block_allowed = !a.trailing_space && !a.space_break && !a.special;
    return block_allowed ? literal_block(s) : double_quoted(s) + "\n";
  }
  const bool single_allowed = !a.special;
  // Checked before the plain style, because "123" has no indicator characters and would otherwise
  // be written bare and come back as a number.
  if (is_ambiguous(s)) return (single_allowed ? single_quoted(s) : double_quoted(s)) + "\n";
  const bool plain_allowed = !a.special && !a.leading_space && !a.trailing_space && !a.indicator;
  if (plain_allowed) return std::string(s) + "\n";
  return (single_allowed ? single_quoted(s) : double_quoted(s)) + "\n";
}

// ---- reading -------------------------------------------------------------

// A null keeps the word that was written ("~", "null"): a text key reads it
// as that very text, an empty value as the empty text.
Result<std::string> text_value(const yaml::Node& node, std::string_view key) {
  // The written text is used whatever type it looks like, so an unquoted `summary: 2024` reads as
  // "2024".
  if (node.is_scalar() || node.is_null()) return node.text;
  return fail(fmt::format("{}: invalid type: {}, expected a string{}", key, yaml::kind_name(node), yaml::position(node)));
}

Result<std::vector<std::string>> tags_value(const yaml::Node& node) {
  // A bare `tags:` means no tags, but `tags: ~` has text and fails the sequence check below, as
  // does a single string.
  if (node.is_null() && node.text.empty()) return std::vector<std::string>{};
  if (!node.is_sequence())
    return fail(fmt::format("tags: invalid type: {}, expected a sequence{}", yaml::kind_name(node), yaml::position(node)));
  std::vector<std::string> out;
  for (const auto& item : node.items) {
    ORVANE_TRY_ASSIGN(std::string name, text_value(*item, "tags"));
    out.push_back(std::move(name));
  }
  return out;
}

std::optional<std::int64_t> parse_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    // The sign is removed before the base prefix is looked for, so "-0x10" gives -16.
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("0x")) {
    base = 16;
  } else if (s.starts_with("0o")) {
    base = 8;
  } else if (s.starts_with("0b")) {
    base = 2;
  }
  if (base != 10) s.remove_prefix(2);
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // The target is unsigned, so a second sign is not accepted. Requiring the end to be reached
  // refuses "12abc", and a leading zero stays decimal: "010" is 10.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t max_positive = static_cast<std::uint64_t>(INT64_MAX);
  if (!negative) {
    if (magnitude > max_positive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max_positive + 1) return std::nullopt;
  // The lowest value has a magnitude one above INT64_MAX, so it cannot be made by negating a
  // positive int64_t and is returned directly.
  return magnitude == max_positive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

Result<std::int64_t> updated_value(const yaml::Node& node) {
  // Only a plain (or explicitly integer-tagged) scalar is a number; a quoted one is a string.
  const bool integer = (node.plain && node.tag.empty()) || node.tag == "tag:yaml.org,2002:int";
  if (node.is_scalar() && integer) {
    if (auto n = parse_integer(node.text)) return *n;
    return fail(fmt::format("updated: invalid value `{}`, expected a 64-bit integer{}", node.text,
                            yaml::position(node)));
  }
  if (node.is_scalar())
    return fail(fmt::format("updated: invalid type: string `{}`, expected a 64-bit integer{}", node.text,
                            yaml::position(node)));
  return fail(
      fmt::format("updated: invalid type: {}, expected a 64-bit integer{}", yaml::kind_name(node), yaml::position(node)));
}

}  // namespace

Result<ArticleFrontmatter> ArticleFrontmatter::from_article(const models::Article& article) {
  ArticleFrontmatter fm;
  fm.id = article.id;
  fm.id_readable = article.idReadable;
  fm.summary = article.summary;
  // A missing project or parent leaves an empty string, which `article create` treats as unset.
  // The parent is stored by internal id, not by readable id.
  if (article.project) fm.project = article.project->shortName;
  if (article.parentArticle) fm.parent = article.parentArticle->id;
  for (const auto& tag : article.tags) fm.tags.push_back(tag.name);
  fm.updated = article.updated;
  ORVANE_TRY_ASSIGN(fm.content_sha256, frontmatter::sha256_hex(article.content));
  return fm;
}

namespace frontmatter {

Result<std::string> sha256_hex(std::string_view text) { return sha256::hex_digest(text); }

Result<std::string> render_yaml(const ArticleFrontmatter& fm) {
  std::string out;
  // scalar_line already ends the line, so no line feed is added here. Empty fields are still
  // written, for example as `parent: ''`.
  const auto text_key = [&](std::string_view key, const std::string& value) -> Status {
    ORVANE_TRY_ASSIGN(std::string line, scalar_line(value, key));
    out += fmt::format("{}: {}", key, line);
    return {};
  };
  ORVANE_TRY(text_key("id", fm.id));
  ORVANE_TRY(text_key("id_readable", fm.id_readable));
  ORVANE_TRY(text_key("summary", fm.summary));
  ORVANE_TRY(text_key("project", fm.project));
  ORVANE_TRY(text_key("parent", fm.parent));
  if (fm.tags.empty()) {
    out += "tags: []\n";
  } else {
    out += "tags:\n";
    for (const auto& tag : fm.tags) {
      ORVANE_TRY_ASSIGN(std::string line, scalar_line(tag, "tags"));
      out += "- " + line;
    }
  }
  // Written without quotes because updated_value refuses a quoted number.
  out += fmt::format("updated: {}\n", fm.updated);
  ORVANE_TRY(text_key("content_sha256", fm.content_sha256));
  return out;
}

Result<ArticleFrontmatter> parse_yaml(std::string_view yaml_text) {
  ArticleFrontmatter fm;
  ORVANE_TRY_ASSIGN(std::optional<yaml::Node::Ptr> loaded, yaml::load_document(yaml_text));
  // Nothing but blank lines and comments, or an empty value: every key absent.
  if (!loaded || (*loaded)->is_null()) return fm;
  const yaml::Node& doc = **loaded;
  if (!doc.is_mapping())
    return fail(fmt::format("invalid type: {}, expected a mapping{}", yaml::kind_name(doc), yaml::position(doc)));
  for (const auto& [k, v] : doc.members) {
    // Keys that are not scalars are skipped, and so are unknown names further down; absent keys
    // keep the defaults of ArticleFrontmatter. Skipped entries are not stored, so they vanish when
    // the front matter is written again.
    if (!k->is_scalar()) continue;
    const std::string& key = k->text;
    const yaml::Node& value = *v;
    if (key == "id") {
      ORVANE_TRY_ASSIGN(fm.id, text_value(value, key));
    } else if (key == "id_readable") {
      ORVANE_TRY_ASSIGN(fm.id_readable, text_value(value, key));
    } else if (key == "summary") {
      ORVANE_TRY_ASSIGN(fm.summary, text_value(value, key));
    } else if (key == "project") {
      ORVANE_TRY_ASSIGN(fm.project, text_value(value, key));
    } else if (key == "parent") {
      ORVANE_TRY_ASSIGN(fm.parent, text_value(value, key));
    } else if (key == "tags") {
      ORVANE_TRY_ASSIGN(fm.tags, tags_value(value));
    } else if (key == "updated") {
      ORVANE_TRY_ASSIGN(fm.updated, updated_value(value));
    } else if (key == "content_sha256") {
      ORVANE_TRY_ASSIGN(fm.content_sha256, text_value(value, key));
    }
  }
  return fm;
}

Result<Document> read(std::string_view file_text) {
  std::string_view rest;
  if (file_text.starts_with("---\r\n")) {
    rest = file_text.substr(5);
  } else if (file_text.starts_with("---\n")) {
    rest = file_text.substr(4);
  } else {
    return fail(std::string(kOpeningFenceMissing));
  }

  // Offsets into `rest`: where the closing fence line begins, which ends the YAML, and where the
  // line after it begins.
  std::optional<std::size_t> fence_start, fence_end;
  for (std::size_t pos = 0; pos < rest.size();) {
    const std::size_t newline = rest.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? rest.size() : newline + 1;
    std::string_view line = rest.substr(pos, end - pos);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // The match is exact apart from the line ending, so an indented "---" is not a fence. The
    // first match wins, which leaves later "---" rules in the body alone.
    if (line == "---") {
      fence_start = pos;
      fence_end = end;
      break;
    }
    pos = end;
  }
  if (!fence_start) return fail(std::string(kClosingFenceMissing));

  ORVANE_TRY_ASSIGN(ArticleFrontmatter fm,
                    with_context(parse_yaml(rest.substr(0, *fence_start)), "parse YAML frontmatter"));
  // Only one blank line is dropped, the one that write adds; further blank lines belong to the
  // body. A fence at the very end of the file gives an empty body.
  std::string_view body = rest.substr(*fence_end);
  if (body.starts_with("\r\n")) {
    body.remove_prefix(2);
  } else if (body.starts_with("\n")) {
    body.remove_prefix(1);
  }
  return Document{std::move(fm), std::string(body)};
}

Result<std::string> write(const ArticleFrontmatter& frontmatter, std::string_view body) {
  ORVANE_TRY_ASSIGN(std::string yaml_text, with_context(render_yaml(frontmatter), "serialize frontmatter"));
  std::string out;
  // The 9 is the fence text: 4 bytes for the opening "---\n" and 5 for "---\n\n".
  out.reserve(yaml_text.size() + body.size() + 9);
  out += "---\n";
  out += yaml_text;
  out += "---\n\n";
  out += body;
  return out;
}

}  // namespace frontmatter

}  // namespace orvane::commands::article
