#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/board/board.h"
#include "cli/context.h"
#include "client/api/boards.h"

namespace orvane::commands::board {

Status create(const cli::BoardCreateArgs& args, const client::Client& client, cli::Context& ctx) {
  const std::string context = fmt::format("create board '{}'", args.name);
  std::optional<std::string_view> template_name;
  if (args.template_name) template_name = *args.template_name == cli::BoardTemplate::Scrum ? "scrum" : "kanban";
  std::optional<std::string_view> owner;
  if (args.owner) owner = *args.owner;
  ORVANE_TRY_ASSIGN(
      auto plan, in_context(api::plan_create_board(client, args.name, args.projects, owner, template_name), context));

  if (ctx.dry_run())
    return emit_dry_run_mutation(args.json, "create", plan.name, plan.endpoint(), plan.body(), plan.resolved(), {},
                                 ctx);

  ORVANE_TRY_ASSIGN(auto board, in_context(api::create_board(client, plan), context));
  if (args.json) {
    print_json(ctx, record::to_value(board));
    return {};
  }
  if (!ctx.quiet()) ctx.out << fmt::format("Created board {} ({}).\n", board.name, board.id);
  render_board_settings(board, ctx);
  return {};
}

}  // namespace orvane::commands::board
