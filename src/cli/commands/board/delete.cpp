#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/board/board.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/boards.h"

namespace orvane::commands::board {

Result<bool> delete_confirmed(const cli::BoardDeleteArgs& args, std::string_view requested, cli::Context& ctx) {
  if (args.yes) return true;
  if (args.json) return fail("`board delete --json` requires --yes: there is nobody to prompt");
  return cli::confirm(ctx, fmt::format("Delete board {} and its sprints? [y/N] ", requested));
}

Status remove(const cli::BoardDeleteArgs& args, const config::Config& config, const client::Client& client,
              cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string requested, resolve_board(config, args.board));
  const std::string context = fmt::format("delete board '{}'", requested);

  if (ctx.dry_run()) {
    ORVANE_TRY_ASSIGN(auto board, in_context(api::get_board(client, requested), context));
    return emit_dry_run_mutation(args.json, "delete", requested, api::delete_board_endpoint(board.id), nullptr, nullptr,
                                 {}, ctx);
  }

  // confirm() has already printed "Aborted." on a refusal.
  ORVANE_TRY_ASSIGN(bool go_on, delete_confirmed(args, requested, ctx));
  if (!go_on) return {};

  ORVANE_TRY_ASSIGN(auto board, in_context(api::delete_board(client, requested), context));
  ctx.report(args.json,
             {{"board", board.name}, {"action", "delete"}, {"id", board.id}, {"dry_run", false}, {"ok", true}},
             fmt::format("Deleted board {} ({}).", board.name, board.id));
  return {};
}

}  // namespace orvane::commands::board
