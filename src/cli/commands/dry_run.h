// The pieces every dry-run preview is made of: the JSON envelope's leading
// members, the "DRY-RUN: would send", "payload:" and "resolved:" lines, and
// the naming of a configuration file a command would write.
// Whether to print them (the quiet flag, null values) is the caller's choice,
// since the families differ there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvane::cli {
struct Context;
}
namespace orvane::config {
class ConfigSource;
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

// "instance '{name}' (write {path})" for an instance of the store, the path
// alone for an explicit file; `path` is the file the source names.
std::string config_target(const config::ConfigSource& source, const std::filesystem::path& path);

}  // namespace orvane::commands::dry_run
