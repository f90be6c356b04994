/*
 * Maps levels to their upper-case names and words back to levels, so each name parses to the level
 * it came from.
 */
#include "base/log_record.h"

#include "base/text.h"

namespace orvane::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "TRACE";
}

std::optional<Level> parse_level(std::string_view word) {
  const std::string lower = text::ascii_lower(word);
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  // Other spellings, "warning" among them, give no level.
  return std::nullopt;
}

}  // namespace orvane::log
