/*
 * Creates a sprint on a board in two stages. run() settles the board and the dates, asks the API
 * layer for a write plan, and then either previews that plan or sends it. Both paths share the
 * plan, so the preview shows the endpoint and body of the planned write.
 */
#include "cli/commands/sprint/create.h"

#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/commands/sprint/shared.h"
#include "cli/context.h"
#include "client/api/sprints.h"

namespace orvane::commands::sprint::create {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Create a new sprint on a board")
      .arg(board_option().into(&Args::board))
      .arg(Arg("name").long_name("name").value_name("NAME").required().help("Name of the new sprint").into(&Args::name))
      .arg(date_option("start", "Start date as `YYYY-MM-DD` UTC. Optional").into(&Args::start))
      .arg(date_option("finish", "Finish date as `YYYY-MM-DD` UTC. Optional").into(&Args::finish))
      .arg(json_flag("Emit JSON instead of a status line").into(&Args::json));
}

// Under --dry-run it resolves the board and previews the POST (quiet as every
// preview is); otherwise it writes and reports, --quiet or not.
Status Subcommand::run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx) {
  // The board and both dates are checked before the client is used, so a malformed date fails
  // without a request.
  ORVANE_TRY_ASSIGN(std::string board, board::resolve_board(config, args.board));
  // An absent date stays empty and is no error; the option text names the culprit when parsing
  // fails.
  ORVANE_TRY_ASSIGN(auto start, day(args.start, "--start"));
  ORVANE_TRY_ASSIGN(auto finish, day(args.finish, "--finish"));
  ORVANE_TRY_ASSIGN(auto plan,
                    in_context(api::plan_create_sprint(client, board, args.name, start, finish), "create sprint"));
  if (ctx.dry_run()) {
    emit_dry_run_write(plan, args.name, board, "create", args.json, ctx);
    return {};
  }
  // Sends the plan built above without working anything out again, which keeps the write in step
  // with its preview.
  ORVANE_TRY_ASSIGN(auto sprint, in_context(api::send_sprint_write(client, plan), "create sprint"));
  emit_sprint_result(sprint, board, args.json, "Created", ctx);
  return {};
}

}  // namespace orvane::commands::sprint::create
