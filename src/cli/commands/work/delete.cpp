#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/commands/work/work.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/work_items.h"

namespace orvane::commands::work::delete_item {

Status emit_outcome(const cli::WorkDeleteArgs& args, bool dry_run, bool aborted, cli::Context& ctx) {
  std::string sentence = "Aborted.";
  if (!aborted) {
    sentence = dry_run ? fmt::format("DRY-RUN: would delete work item {} from {}.", args.work_id, args.issue_id)
                       : fmt::format("Deleted work item {} from {}.", args.work_id, args.issue_id);
  }
  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", "work-delete"},
              {"work_id", args.work_id},
              {"dry_run", dry_run},
              {"ok", !aborted},
              {"aborted", aborted}},
             sentence);
  return {};
}

Status run(const cli::WorkDeleteArgs& args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  if (ctx.dry_run()) return emit_outcome(args, true, false, ctx);
  // "Aborted." obeys --quiet and --json here, so it is printed by emit_outcome.
  if (!args.yes) {
    ORVANE_TRY_ASSIGN(
        bool go_on, cli::ask_yes_no(ctx, fmt::format("Delete work item {} from {}? [y/N] ", args.work_id, args.issue_id)));
    if (!go_on) return emit_outcome(args, false, true, ctx);
  }
  ORVANE_TRY(in_context(api::delete_work_item(client, args.issue_id, args.work_id),
                        fmt::format("delete work item {}", args.work_id)));
  return emit_outcome(args, false, false, ctx);
}

}  // namespace orvane::commands::work::delete_item
