/*
 * Shows a project change that a dry run would have sent, either as one JSON envelope or as text
 * lines.
 */
#include "cli/commands/dry_run.h"

#include <nlohmann/json.hpp>

#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/context.h"

namespace orvane::commands::project {

Status emit_dry_run_mutation_with(bool json, std::string_view action, std::string_view project,
                                  std::string_view endpoint, const json::Json& payload,
                                  const std::optional<json::Json>& resolved, cli::Context& ctx) {
  if (json) {
    json::Json out = dry_run::envelope("project", project, action, endpoint, payload);
    // The key is added only when there is something to show; it is absent, not null, otherwise.
    if (resolved) out["resolved"] = *resolved;
    print_json(ctx, out);
    return {};
  }
  // Quiet silences the text form only, since the JSON form has already returned.
  if (ctx.quiet()) return {};
  dry_run::print_send_line(ctx, endpoint);
  if (!payload.is_null()) dry_run::print_value_line(ctx, "payload", payload);
  if (resolved) dry_run::print_value_line(ctx, "resolved", *resolved);
  return {};
}

}  // namespace orvane::commands::project
