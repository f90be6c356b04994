/*
 * Builds the shared parts of dry-run previews: a JSON envelope, lines of text, and the description
 * of a configuration file that would be written. None of it looks at the quiet flag, so callers
 * must check that first.
 */
#include "cli/commands/dry_run.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/text.h"
#include "cli/context.h"
#include "config_store/config.h"

namespace orvane::commands::dry_run {

// subject_key must differ from the four fixed names, because a later assignment would overwrite
// the subject.
json::Json envelope(std::string_view subject_key, std::string_view subject, std::string_view action,
                    std::string_view endpoint, const json::Json& payload) {
  json::Json out = json::Json::object();
  out[std::string(subject_key)] = std::string(subject);
  out["action"] = std::string(action);
  out["dry_run"] = true;
  out["endpoint"] = std::string(endpoint);
  out["payload"] = payload;
  return out;
}

void print_send_line(cli::Context& ctx, std::string_view endpoint) {
  ctx.out << fmt::format("DRY-RUN: would send {}\n", endpoint);
}

void print_value_line(cli::Context& ctx, std::string_view label, const json::Json& value) {
  ctx.out << fmt::format("{}: {}\n", label, json::compact(value));
}

std::string config_target(const config::ConfigSource& source, const std::filesystem::path& path) {
  // Without an instance the label stands alone and path is ignored.
  if (!source.instance()) return source.label();
  // File names may hold bytes that are not UTF-8, so the path is converted before it joins the
  // message.
  return fmt::format("{} (write {})", source.label(), text::to_valid_utf8(path.string()));
}

}  // namespace orvane::commands::dry_run
