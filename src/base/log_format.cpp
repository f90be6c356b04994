/*
 * Turns one log record into one line of text, in a plain or a JSON layout. format_line picks
 * json_line or plain_line, and each builds a single string that it hands by reference to the
 * append helpers, which write at its end. Values of both layouts meet in append_value, which sends
 * texts to the escaper of the layout in use. Fields without a recorded value are left out by both.
 * Nothing is kept between calls, and the choice of layout is made apart, by format_from_env.
 */
#include "base/log_format.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <set>

#include "base/text.h"

namespace orvane::log {
namespace {

// Each style sequence in plain_line and append_plain_fields is closed with this right after its
// text, so no style runs on.
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[35m";
  }
  return "";
}

// Escapes for plain lines: C0 controls, DEL, C1 controls and the Unicode line
// and paragraph separators never reach the output as themselves. `quoted`
// also escapes '"' and '\' so that a quoted value cannot end early.
void append_plain(std::string& out, std::string_view raw, bool quoted) {
  // The lookaheads below rely on valid UTF-8, where 0xc2 and 0xe2 occur only as lead bytes and
  // never inside another character.
  const std::string s = text::to_valid_utf8(raw);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));  // U+0080..U+009F
      ++i;
    } else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u{2028}" : "\\u{2029}";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
}

void append_json_string(std::string& out, std::string_view raw) {
  const std::string s = text::to_valid_utf8(raw);
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04x}", c);
        } else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
          out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void append_value(std::string& out, const Value& value, Format format) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += format == Format::Json ? "null" : "";
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (format == Format::Json) {
            append_json_string(out, v);
          } else {
            out += '"';
            append_plain(out, v, true);
            out += '"';
          }
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no spelling for NaN or the infinities, so they become null; plain lines print
          // them as fmt does, such as "nan" or "inf".
          if (format == Format::Json && !std::isfinite(v))
            out += "null";
          else
            out += fmt::format("{}", v);
        } else {
          // Only the signed and unsigned 64-bit integers are left for this branch.
          out += fmt::format("{}", v);
        }
      },
      value.get());
}

// Members of one JSON object from `fields`; a name already written is skipped
// so that the object never holds a repeated member.
void append_json_fields(std::string& out, std::span<const Field> fields, std::set<std::string>& seen) {
  for (const auto& f : fields) {
    // The first recorded field of a name wins. Testing recorded() first matters: an unrecorded
    // field does not claim its name, so a later recorded one of the same name is still written.
    if (!f.value.recorded() || !seen.insert(f.name).second) continue;
    // Only directly after the opening brace is no comma due. No finished value ends in '{', since
    // strings end in a quote, so the last byte is enough to tell. The string must not be empty
    // here.
    if (out.back() != '{') out += ',';
    append_json_string(out, f.name);
    out += ':';
    append_value(out, f.value, Format::Json);
  }
}

void append_json_span(std::string& out, const SpanRecord& span) {
  out += "{\"name\":";
  append_json_string(out, span.name);
  out += ",\"fields\":{";
  // A fresh set for each span, so an inner span may repeat a field name of an outer one.
  std::set<std::string> seen;
  append_json_fields(out, span.fields, seen);
  out += "}}";
}

std::string json_line(const Record& r) {
  std::string out = "{\"timestamp\":";
  append_json_string(out, format_timestamp(r.time));
  out += ",\"level\":";
  append_json_string(out, level_name(r.level));
  out += ",\"fields\":{\"message\":";
  append_json_string(out, r.message);
  // The message is already written, so a field that is itself named "message" is dropped instead
  // of repeating the member.
  std::set<std::string> seen{"message"};
  append_json_fields(out, r.fields, seen);
  out += '}';
  if (!r.spans.empty()) {
    out += ",\"span\":";
    // Spans run outermost first, so the last is the innermost; it appears here and again at the
    // end of "spans".
    append_json_span(out, r.spans.back());
    out += ",\"spans\":[";
    for (std::size_t i = 0; i < r.spans.size(); ++i) {
      if (i) out += ',';
      append_json_span(out, r.spans[i]);
    }
    out += ']';
  }
  out += '}';
  return out;
}

void append_plain_fields(std::string& out, std::span<const Field> fields, bool colour, bool leading_space) {
  bool first = true;
  for (const auto& f : fields) {
    if (!f.value.recorded()) continue;
    // `first` changes only once a field is written, so skipped fields at the front leave no stray
    // space inside the braces.
    if (!first || leading_space) out += ' ';
    first = false;
    if (colour) out += "\x1b[3m";
    append_plain(out, f.name, false);
    if (colour) out += kReset;
    out += '=';
    append_value(out, f.value, Format::Plain);
  }
}

std::string plain_line(const Record& r, bool colour) {
  std::string out;
  if (colour) out += "\x1b[2m";
  out += format_timestamp(r.time);
  if (colour) out += kReset;
  out += ' ';
  if (colour) out += level_colour(r.level);
  // Pads on the left to five columns, so "INFO" gets one space. The colour codes are added outside
  // this call, as they would otherwise count towards the width.
  out += fmt::format("{:>5}", level_name(r.level));
  if (colour) out += kReset;
  out += ' ';
  for (std::size_t i = 0; i < r.spans.size(); ++i) {
    const auto& span = r.spans[i];
    if (i) out += ':';
    if (colour) out += "\x1b[1m";
    append_plain(out, span.name, false);
    if (colour) out += kReset;
    bool any = false;
    // Looks ahead for a recorded field, so that a span without one shows its bare name and no
    // empty braces.
    for (const auto& f : span.fields) any = any || f.value.recorded();
    if (any) {
      out += '{';
      append_plain_fields(out, span.fields, colour, false);
      out += '}';
    }
  }
  // Two spans a and b before a message m read "a:b: m".
  if (!r.spans.empty()) out += ": ";
  append_plain(out, r.message, false);
  append_plain_fields(out, r.fields, colour, true);
  return out;
}

}  // namespace

Format format_from_env(std::optional<std::string_view> log_format, std::optional<std::string_view> no_color,
                       bool to_terminal) {
  // Tested first, so JSON is chosen on a terminal too, whatever NO_COLOR says.
  if (log_format && *log_format == "json") return Format::Json;
  // Escapes in a captured stream or a file are noise.
  if (!to_terminal) return Format::Plain;
  return (no_color && !no_color->empty()) ? Format::Plain : Format::PlainColor;
}

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds towards the past, also for times before 1970, where a plain cast would round towards
  // zero.
  const auto micros = floor<microseconds>(time).time_since_epoch().count();
  std::int64_t secs = micros / 1000000;
  std::int64_t frac = micros % 1000000;
  // Division truncates towards zero, so times before 1970 leave a negative remainder. For micros =
  // -1, secs is 0 and frac -1; borrowing a second gives -1 and 999999, which prints as
  // 1969-12-31T23:59:59.999999Z.
  if (frac < 0) {
    frac += 1000000;
    secs -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // Fills the caller's own struct, not a shared static one, so threads may format at the same
  // time.
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::string format_line(const Record& record, Format format) {
  return format == Format::Json ? json_line(record) : plain_line(record, format == Format::PlainColor);
}

}  // namespace orvane::log
