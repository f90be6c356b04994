// The pieces every dry-run preview is made of: the JSON envelope's leading
// members and the "DRY-RUN: would send", "payload:" and "resolved:" lines.
// Whether to print them (the quiet flag, null values) is the caller's choice,
// since the families differ there.
#pragma once

#include <string_view>

#include "base/json.h"

namespace orvane::cli {
struct Context;
}

namespace orvane::commands::dry_run {

// {subject_key: subject, "action", "dry_run": true, "endpoint", "payload"},
// members in this order; the caller appends its own.
json::Json envelope(std::string_view subject_key, std::string_view subject, std::string_view action,
                    std::string_view endpoint, const json::Json& payload);

// "DRY-RUN: would send {endpoint}".
void print_send_line(cli::Context& ctx, std::string_view endpoint);

// "{label}: {value as compact JSON}", as in "payload: {...}".
void print_value_line(cli::Context& ctx, std::string_view label, const json::Json& value);

}  // namespace orvane::commands::dry_run
