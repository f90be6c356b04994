#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/board/board.h"
#include "cli/context.h"
#include "client/api/board_update.h"

namespace orvane::commands::board {
namespace {

Result<api::UpdateBoardOptions> options_from(const cli::BoardUpdateArgs& args) {
  api::UpdateBoardOptions options;
  for (const auto& entry : args.wip) {
    auto limit = api::WipLimitArg::parse(entry);
    if (!limit) return fail(fmt::format("invalid --wip value: {}", limit.error()));
    options.wip_limits.push_back(std::move(*limit));
  }
  options.name = args.name;
  options.owner = args.owner;
  options.projects = args.projects;  // empty: the project set stays as it is
  options.column_field = args.column_field;
  options.swimlane_field = args.swimlane_field;
  options.no_swimlanes = args.no_swimlanes;
  if (args.sprints) options.sprints = *args.sprints == cli::SprintsToggle::Enabled;
  options.explicit_sprints = args.explicit_sprints;
  options.estimation_field = args.estimation_field;
  options.color_coding_field = args.color_coding_field;
  options.color_coding_project = args.color_coding_project;
  options.backlog = args.backlog;
  options.visible_for = args.visible_for;
  options.updateable_by = args.updateable_by;
  return options;
}

Status preview(const cli::BoardUpdateArgs& args, const api::UpdateBoardPlan& plan, cli::Context& ctx) {
  std::vector<PreviewWrite> columns;
  for (const auto& write : plan.column_writes) columns.push_back({plan.column_endpoint(write), write.body()});
  if (columns.empty() || plan.changes_board())
    return emit_dry_run_mutation(args.json, "update", plan.board_name, plan.endpoint(), plan.body(), plan.resolved(),
                                 columns, ctx);
  // Only WIP limits change: the first column write leads.
  PreviewWrite main = std::move(columns.front());
  columns.erase(columns.begin());
  return emit_dry_run_mutation(args.json, "update", plan.board_name, main.endpoint, main.payload.get(), plan.resolved(),
                               columns, ctx);
}

}  // namespace

Status update(const cli::BoardUpdateArgs& args, const config::Config& config, const client::Client& client,
              cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string requested, resolve_board(config, args.board));
  ORVANE_TRY_ASSIGN(api::UpdateBoardOptions options, options_from(args));
  const std::string context = fmt::format("update board '{}'", requested);
  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_update_board(client, requested, options), context));

  if (ctx.dry_run()) return preview(args, plan, ctx);

  ORVANE_TRY_ASSIGN(auto board, in_context(api::update_board(client, plan), context));
  if (args.json) {
    print_json(ctx, record::to_value(board));
    return {};
  }
  if (!ctx.quiet()) ctx.out << fmt::format("Updated board {} ({}).\n", board.name, board.id);
  render_board_settings(board, ctx);
  return {};
}

}  // namespace orvane::commands::board
