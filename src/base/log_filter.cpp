/*
 * Parses filter text into an ordered list of directives and answers from that list whether an
 * event is written. parse() checks the whole text and gives either a complete filter or an error,
 * so enabled() can match targets without checking them again. The filter built from the verbosity
 * count goes through the same parser, as text. The order of directives is kept because it settles
 * ties.
 */
#include "base/log_filter.h"

#include <fmt/format.h>

#include "base/text.h"

namespace orvane::log {
namespace {

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool valid_segment_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Non-empty segments of letters, digits, "_" and "-" joined by "::".
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t sep = t.find("::", start);
    std::string_view seg = t.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    // Catches leading, trailing and doubled separators: for "a::" the second round starts at 3,
    // the text's length, and finds an empty segment. A lone ":" fails the character check below.
    if (seg.empty()) return false;
    for (char c : seg)
      if (!valid_segment_char(c)) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 2;
  }
}

// A level word or "off" (which leaves `maximum` empty); false for anything else.
bool parse_level_filter(std::string_view word, std::optional<Level>& maximum) {
  // Written even when the word is unknown, so a caller that goes on after false finds `maximum`
  // empty.
  maximum = parse_level(word);
  if (maximum) return true;
  return text::ascii_lower(word) == "off";
}

// For "a::b", the target "a::b::c" is covered, as "::" follows at offset 4, while "a::bcd" is not,
// as "cd" does. The comparison is case-sensitive.
bool covers(std::string_view directive, std::string_view target) {
  if (target.size() == directive.size()) return target == directive;
  return target.size() > directive.size() + 1 && target.starts_with(directive) &&
         target.substr(directive.size(), 2) == "::";
}

std::string level_word(std::optional<Level> level) {
  if (!level) return "off";
  return text::ascii_lower(level_name(*level));
}

}  // namespace

Result<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view piece =
        trim_ascii(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // One past the end stops the loop; a start equal to the size still gives a last, empty piece,
    // so "info," is accepted.
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (piece.empty()) continue;

    Directive d;
    if (auto eq = piece.find('='); eq != std::string_view::npos) {
      std::string_view target = trim_ascii(piece.substr(0, eq));
      std::string_view word = trim_ascii(piece.substr(eq + 1));
      if (!valid_target(target)) return fail(fmt::format("invalid log target in directive '{}'", piece));
      if (!parse_level_filter(word, d.maximum))
        return fail(fmt::format("invalid log level in directive '{}'", piece));
      d.target = std::string(target);
    } else if (parse_level_filter(piece, d.maximum)) {
      // a default for every target
    } else if (valid_target(piece)) {
      d.target = std::string(piece);
      // The failed try as a level left `maximum` empty, which would mean off. As levels are tried
      // first, a target named like a level word needs the "target=level" form.
      d.maximum = Level::Trace;
    } else {
      return fail(fmt::format("invalid log directive '{}'", piece));
    }
    filter.directives_.push_back(std::move(d));
  }
  if (filter.directives_.empty()) return fail("log filter without any directive");
  return filter;
}

// With `verbose` 0 and `mcp` the result is
// "orvane=warn,orvane_mcp=info,http_trace=info,orvane_client=warn". There is no bare level, so
// targets outside the list are silent.
std::string Filter::verbosity_directives(std::uint8_t verbose, bool mcp, bool hosted) {
  const char* level = verbose == 0 ? "warn" : verbose == 1 ? "info" : verbose == 2 ? "debug" : "trace";
  const char* own = level;
  const char* others = (verbose == 0 && mcp) ? "info" : level;
  std::string directives = fmt::format("{}={},{}={},{}={},{}={}", kCliTarget, own, kMcpTarget, others,
                                       kHttpTraceTarget, others, kClientTarget, own);
  // Without -v the service's events stay silent, as they always were.
  if (hosted && verbose > 0) directives += fmt::format(",{}={}", kWebTarget, level);
  return directives;
}

Filter Filter::from_env_or_verbosity(std::optional<std::string_view> log_filter, std::uint8_t verbose, bool mcp,
                                     bool hosted) {
  if (log_filter) {
    // Text that parses replaces the verbosity filter entirely, so -v then changes nothing; text
    // that fails, an empty one included, is dropped without a message.
    if (auto parsed = parse(*log_filter)) return std::move(*parsed);
  }
  // Dereferenced unchecked: the target constants and level words used there must stay valid for
  // parse().
  return *parse(verbosity_directives(verbose, mcp, hosted));
}

bool Filter::enabled(std::string_view target, Level level) const {
  const Directive* best = nullptr;
  const Directive* fallback = nullptr;
  for (const auto& d : directives_) {
    if (d.target.empty()) {
      fallback = &d;
    } else if (covers(d.target, target) && (!best || d.target.size() >= best->target.size())) {
      best = &d;  // the longest target wins; among equals the later one
    }
  }
  const Directive* chosen = best ? best : fallback;
  // The chosen directive decides alone: with "info,a=off" an event for "a::b" is dropped although
  // the default would allow it. The comparison needs Level to order from error, the lowest, to
  // trace.
  return chosen && chosen->maximum && level <= *chosen->maximum;
}

// A bare target comes out with its level written, as parse() stored one for it. A
// default-constructed filter gives an empty string, which parse() refuses.
std::string Filter::to_string() const {
  std::string out;
  for (const auto& d : directives_) {
    if (!out.empty()) out += ',';
    if (!d.target.empty()) out += d.target + "=";
    out += level_word(d.maximum);
  }
  return out;
}

}  // namespace orvane::log
