/*
 * Shows what a board write would send, without sending it. The JSON form gathers everything into
 * one object; the text form prints a send line for each write with its values beneath. Extra
 * writes follow the main one in the order given.
 */
#include "cli/commands/dry_run.h"

#include <nlohmann/json.hpp>

#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/context.h"

namespace orvane::commands::board {

Status emit_dry_run_mutation(bool json, std::string_view action, std::string_view board, std::string_view endpoint,
                             const json::Json& payload, const json::Json& resolved,
                             const std::vector<PreviewWrite>& extra_writes, cli::Context& ctx) {
  // Decided before the quiet test, so --quiet does not skip the JSON preview here.
  if (json) {
    json::Json out = dry_run::envelope("board", board, action, endpoint, payload);
    // The key is left out when there is nothing to show, and so is `extra_writes`, so readers
    // can't count on either being present.
    if (!resolved.is_null()) out["resolved"] = resolved;
    if (!extra_writes.empty()) {
      json::Json extra = json::Json::array();
      for (const auto& write : extra_writes) {
        json::Json item = json::Json::object();
        item["endpoint"] = write.endpoint;
        item["payload"] = write.payload.get();
        extra.push_back(std::move(item));
      }
      out["extra_writes"] = std::move(extra);
    }
    print_json(ctx, out);
    return {};
  }
  if (ctx.quiet()) return {};
  dry_run::print_send_line(ctx, endpoint);
  if (!payload.is_null()) dry_run::print_value_line(ctx, "payload", payload);
  if (!resolved.is_null()) dry_run::print_value_line(ctx, "resolved", resolved);
  for (const auto& write : extra_writes) {
    dry_run::print_send_line(ctx, write.endpoint);
    dry_run::print_value_line(ctx, "payload", write.payload.get());
  }
  return {};
}

}  // namespace orvane::commands::board
