// The two line layouts of log events. Plain lines:
//   2024-05-01T10:20:30.123456Z  INFO tool{name="x"}: message key="value" n=3
// JSON lines hold exactly "timestamp", "level", "fields" (the message and the
// named fields) and, inside spans, "span" (the innermost) and "spans"
// (outermost first); each span is {"name": ..., "fields": {...}}.
// Neither layout writes the target. Every line is one line: control
// characters in texts are escaped, so no value can forge a log line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/log_record.h"

namespace orvane::log {

enum class Format { Plain, PlainColor, Json };

// JSON when LOG_FORMAT is exactly "json"; otherwise plain, coloured only when
// the lines go to a terminal and NO_COLOR is not set to a non-empty value.
Format format_from_env(std::optional<std::string_view> log_format, std::optional<std::string_view> no_color,
                       bool to_terminal);

// The event as one line, without the line end.
std::string format_line(const Record& record, Format format);

// "YYYY-MM-DDTHH:MM:SS.ffffffZ" in UTC.
std::string format_timestamp(std::chrono::system_clock::time_point time);

}  // namespace orvane::log
