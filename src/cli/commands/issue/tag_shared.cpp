/*
 * Prints the request that a tag command would send, either as one JSON document or as labelled
 * text lines, and sends nothing itself.
 */
#include "cli/commands/issue/tag_shared.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/context.h"

namespace orvane::commands::issue::tag {

Status emit_dry_run_mutation(cli::Context& ctx, bool json, std::string_view action, std::string_view issue_id,
                             std::string_view endpoint, const json::Json& payload, const json::Json* resolved) {
  // Comes ahead of the quiet check, so --quiet silences the text form but not the JSON.
  if (json) {
    json::Json out = json::Json::object();
    out["issue"] = std::string(issue_id);
    out["action"] = std::string(action);
    out["dry_run"] = true;
    out["endpoint"] = std::string(endpoint);
    // Written even when null, so the key is present in each JSON preview; `resolved` below is left
    // out when absent.
    out["payload"] = payload;
    if (resolved != nullptr) out["resolved"] = *resolved;
    print_json(ctx, out);
    return {};
  }
  if (ctx.quiet()) return {};
  ctx.out << fmt::format("DRY-RUN: would send {}\n", endpoint);
  if (!payload.is_null()) ctx.out << fmt::format("payload: {}\n", json::compact(payload));
  if (resolved != nullptr) ctx.out << fmt::format("resolved: {}\n", json::compact(*resolved));
  return {};
}

}  // namespace orvane::commands::issue::tag
