/*
 * Prints the work items of one issue, as JSON or as a table. run fetches the items through the
 * client, and a failure of either step ends the command before any output.
 */
#include "cli/commands/work/list.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/commands/work/shared.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/work_items.h"
#include "client/duration.h"
#include "client/output.h"

namespace orvane::commands::work::list {
namespace {

// Prefers the presentation text, then falls back to the minutes written out. With no text and zero
// or negative minutes the cell stays blank.
std::string duration_cell(const models::WorkDuration& duration) {
  if (!duration.presentation.empty()) return duration.presentation;
  if (duration.minutes > 0) return duration::humanize_duration(std::chrono::minutes(duration.minutes));
  return "";
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Show work-item history for a single issue")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto items, in_context(api::list_work_items_full(client, args.issue_id), "list work items"));
  if (args.json) {
    // Handled before the empty check, so under --json an issue without work items still yields
    // JSON and not the sentence below.
    print_json(ctx, record::to_value(items));
    return {};
  }
  if (items.empty()) {
    ctx.out << fmt::format("No work items on {}.\n", args.issue_id);
    return {};
  }
  // The five headings fix the column order, and the cells of each row below must follow it.
  table::Table table({"ID", "DATE", "DURATION", "AUTHOR", "TEXT"});
  for (const auto& item : items)
    table.add_row({item.id, output::format_millis(item.date), duration_cell(item.duration),
                   output::author_name(item.author), item.text});
  print_table(ctx, table);
  return {};
}

}  // namespace orvane::commands::work::list
