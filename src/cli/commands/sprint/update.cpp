/*
 * Renames a sprint or moves its dates, with the write split into a plan and a send. The board and
 * both dates are resolved first, then the plan is built, and that one plan is either previewed
 * under a dry run or sent and its result printed. A step that fails returns its error at once, so
 * nothing is sent after a board or date is refused.
 */
#include "cli/commands/sprint/update.h"

#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/commands/sprint/shared.h"
#include "cli/context.h"
#include "client/api/sprints.h"

namespace orvane::commands::sprint::update {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Update an existing sprint (rename and / or change dates)")
      .arg(Arg("sprint").value_name("SPRINT").required().help("Existing sprint name on the board").into(&Args::sprint))
      .arg(board_option().into(&Args::board))
      .arg(Arg("name").long_name("name").value_name("NAME").help("New name to rename the sprint to").into(&Args::name))
      .arg(date_option("start", "New start date as `YYYY-MM-DD` UTC").into(&Args::start))
      .arg(date_option("finish", "New finish date as `YYYY-MM-DD` UTC").into(&Args::finish))
      .arg(json_flag("Emit JSON instead of a status line").into(&Args::json));
}

// Like create: a dry run finds the sprint and previews the POST; a write is
// reported, --quiet or not.
Status Subcommand::run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string board, board::resolve_board(config, args.board));
  ORVANE_TRY_ASSIGN(auto start, day(args.start, "--start"));
  ORVANE_TRY_ASSIGN(auto finish, day(args.finish, "--finish"));
  // Stays empty when --name was not given, so "leave the name alone" differs from a name given as
  // empty text. The view borrows from args, which lives until run returns.
  std::optional<std::string_view> new_name;
  if (args.name) new_name = *args.name;
  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_update_sprint(client, board, args.sprint, new_name, start, finish),
                                          "update sprint"));
  // Must come before the send: returning here is what keeps a dry run from writing.
  if (ctx.dry_run()) {
    emit_dry_run_write(plan, args.sprint, board, "update", args.json, ctx);
    return {};
  }
  ORVANE_TRY_ASSIGN(auto sprint, in_context(api::send_sprint_write(client, plan), "update sprint"));
  emit_sprint_result(sprint, board, args.json, "Updated", ctx);
  return {};
}

}  // namespace orvane::commands::sprint::update
