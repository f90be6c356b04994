/*
 * Deletes one agile board, named on the command line or taken from the configured default. run()
 * settles the board first, then either previews the deletion or asks for confirmation and carries
 * it out.
 */
#include "cli/commands/board/delete.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/boards.h"

namespace orvane::commands::board::delete_ {

using grammar::Arg;

namespace {

// The order matters: --yes is tested first, so `--yes --json` goes ahead, while --json alone fails
// instead of waiting at a prompt.
Result<bool> delete_confirmed(const cli::BoardDeleteArgs& args, std::string_view requested, cli::Context& ctx) {
  if (args.yes) return true;
  if (args.json) return fail("`board delete --json` requires --yes: there is nobody to prompt");
  return cli::confirm(ctx, fmt::format("Delete board {} and its sprints? [y/N] ", requested));
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Delete an agile board")
      .arg(board_positional<Args>())
      .arg(Arg("yes").long_name("yes").flag().help("Skip the confirmation prompt").into(&Args::yes))
      .arg(json_flag<Args>("Emit JSON instead of a one-line confirmation"));
}

Status Subcommand::run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string requested, resolve_board(config, args.board));
  const std::string context = fmt::format("delete board '{}'", requested);

  // Ahead of the confirmation, so a preview never prompts and `--json` needs no --yes here.
  if (ctx.dry_run()) {
    // The endpoint is built from the board's id, so even the preview has to fetch the board.
    ORVANE_TRY_ASSIGN(auto board, in_context(api::get_board(client, requested), context));
    return emit_dry_run_mutation(args.json, "delete", requested, api::delete_board_endpoint(board.id), nullptr, nullptr,
                                 {}, ctx);
  }

  // confirm() has already printed "Aborted." on a refusal.
  ORVANE_TRY_ASSIGN(bool go_on, delete_confirmed(args, requested, ctx));
  // A refusal ends the command as a success, with nothing deleted.
  if (!go_on) return {};

  ORVANE_TRY_ASSIGN(auto board, in_context(api::delete_board(client, requested), context));
  // Name and id come from the board the API call returned, not from the text the user typed.
  ctx.report(args.json,
             {{"board", board.name}, {"action", "delete"}, {"id", board.id}, {"dry_run", false}, {"ok", true}},
             fmt::format("Deleted board {} ({}).", board.name, board.id));
  return {};
}

}  // namespace orvane::commands::board::delete_
