/*
 * Turns the options of one command line into a change to a board. The parsed record becomes an
 * UpdateBoardOptions, plan_update_board turns that into a plan, and the plan is then either
 * previewed or handed to update_board. Both outcomes start from the same plan, so a dry run shows
 * what a real run would be given. The options must be converted before planning, and the dry-run
 * check must stay between planning and updating.
 */
#include "cli/commands/board/update.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "client/api/board_update.h"

namespace orvane::commands::board::update {

using grammar::Arg;

namespace {

// Copies the parsed record into the client's options. Options that were not given are copied
// across unset, which keeps "leave as is" distinct from a new value. Only the --wip texts can make
// this fail.
Result<api::UpdateBoardOptions> options_from(const cli::BoardUpdateArgs& args) {
  api::UpdateBoardOptions options;
  for (const auto& entry : args.wip) {
    auto limit = api::WipLimitArg::parse(entry);
    // The first malformed entry ends the conversion, so no plan is made from the valid entries
    // before it.
    if (!limit) return fail(fmt::format("invalid --wip value: {}", limit.error()));
    options.wip_limits.push_back(std::move(*limit));
  }
  options.name = args.name;
  options.owner = args.owner;
  options.projects = args.projects;  // empty: the project set stays as it is
  options.column_field = args.column_field;
  options.swimlane_field = args.swimlane_field;
  // The grammar declares this flag and --swimlane-field as conflicting, so both are not expected
  // here and no precedence is decided. The two colour-coding options below rely on the same
  // arrangement.
  options.no_swimlanes = args.no_swimlanes;
  // Assigned only when --sprints was given: "enabled" gives true, "disabled" gives false, and
  // without the option the field keeps its default. Dropping the condition would dereference an
  // empty optional.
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

// Prints the plan as one leading write plus a list of further column writes. Which write leads
// depends on whether the board itself changes.
Status preview(const cli::BoardUpdateArgs& args, const api::UpdateBoardPlan& plan, cli::Context& ctx) {
  std::vector<PreviewWrite> columns;
  for (const auto& write : plan.column_writes) columns.push_back({plan.column_endpoint(write), write.body()});
  // The board's write leads when the board changes or when there are no column writes at all. A
  // rename together with one column limit therefore shows the board endpoint first and one column
  // after it. The empty test also guarantees that front() below has an element.
  if (columns.empty() || plan.changes_board())
    return emit_dry_run_mutation(args.json, "update", plan.board_name, plan.endpoint(), plan.body(), plan.resolved(),
                                 columns, ctx);
  // Only WIP limits change: the first column write leads.
  PreviewWrite main = std::move(columns.front());
  // The first write now lives in main, so its moved-from slot has to go or it would be listed
  // again. With two column writes and no board change, main holds the first and columns keeps one.
  columns.erase(columns.begin());
  return emit_dry_run_mutation(args.json, "update", plan.board_name, main.endpoint, main.payload.get(), plan.resolved(),
                               columns, ctx);
}

}  // namespace

// Binds each option to a field of BoardUpdateArgs through into(). A new setting needs an entry
// here, a field in the record and a line in options_from; without that last line it would be
// accepted but never reach the plan.
grammar::Command Subcommand::command() {
  using U = cli::BoardUpdateArgs;
  grammar::Command cmd{std::string(name)};
  cmd.about("Change the settings of an agile board")
      .long_about(
          "Change the settings of an agile board\n\nEvery writable setting of the board has an option of its own; "
          "settings whose options are not given are left as they are.");
  cmd.arg(board_positional<U>());
  cmd.arg(text_option("name", "name", "NAME", "Rename the board").into(&U::name));
  cmd.arg(text_option("owner", "owner", "OWNER", "Login of the new board owner").into(&U::owner));
  // append() collects repeated options into the vector, which stays empty when none is given;
  // options_from passes that on as "no change".
  cmd.arg(text_option("projects", "project", "PROJECTS",
                      "Short name of a project the board draws from. Repeatable, and replaces the board's project "
                      "set rather than adding to it")
              .append()
              .into(&U::projects));
  cmd.arg(text_option("column_field", "column-field", "COLUMN_FIELD",
                      "Name of the custom field whose values become the board's columns")
              .into(&U::column_field));
  cmd.arg(text_option("wip", "wip", "WIP",
                      "Work-in-progress limit as `<COLUMN>=<MIN>:<MAX>`. Either bound may be empty (`Doing=:5`); "
                      "omitting both (`Doing=:`) clears the limit. Repeatable")
              .append()
              .into(&U::wip));
  // The conflict is declared here and on --no-swimlanes, each naming the other's id with an
  // underscore rather than its long option name.
  cmd.arg(text_option("swimlane_field", "swimlane-field", "SWIMLANE_FIELD",
                      "Name of the custom field the swimlanes group by")
              .conflicts_with("no_swimlanes")
              .into(&U::swimlane_field));
  cmd.arg(Arg("no_swimlanes")
              .long_name("no-swimlanes")
              .flag()
              .conflicts_with("swimlane_field")
              .help("Turn swimlanes off")
              .into(&U::no_swimlanes));
  // Only the two listed words have a mapping to the enum; options_from later reduces the enum to a
  // bool.
  cmd.arg(
      text_option("sprints", "sprints", "SPRINTS", "Whether the board runs sprints")
          .into(&U::sprints, {{"enabled", cli::SprintsToggle::Enabled}, {"disabled", cli::SprintsToggle::Disabled}}));
  // The target is an optional bool, so an explicit false remains different from an option that was
  // not given.
  cmd.arg(text_option("explicit_sprints", "explicit-sprints", "EXPLICIT_SPRINTS",
                      "Whether the board's sprint is populated from an explicit query")
              .boolean()
              .into(&U::explicit_sprints));
  cmd.arg(text_option("estimation_field", "estimation-field", "ESTIMATION_FIELD",
                      "Name of the custom field cards are estimated in")
              .into(&U::estimation_field));
  cmd.arg(text_option("color_coding_field", "color-coding-field", "COLOR_CODING_FIELD",
                      "Name of the custom field whose per-value colours the cards take")
              .conflicts_with("color_coding_project")
              .into(&U::color_coding_field));
  cmd.arg(Arg("color_coding_project")
              .long_name("color-coding-project")
              .flag()
              .conflicts_with("color_coding_field")
              .help("Colour cards by their project instead of by a field")
              .into(&U::color_coding_project));
  cmd.arg(text_option("backlog", "backlog", "BACKLOG", "Name of the saved search the backlog reads from")
              .into(&U::backlog));
  cmd.arg(text_option("visible_for", "visible-for", "VISIBLE_FOR", "Name of the group the board is visible to")
              .into(&U::visible_for));
  cmd.arg(
      text_option("updateable_by", "updateable-by", "UPDATEABLE_BY", "Name of the group allowed to change the board")
          .into(&U::updateable_by));
  cmd.arg(json_flag<U>());
  return cmd;
}

// Runs the whole update. The record must not be null, since it is dereferenced at once; the
// parameter owns it until the function returns, which keeps args valid throughout.
Status Subcommand::run(Args record, const config::Config& config, const client::Client& client, cli::Context& ctx) {
  const cli::BoardUpdateArgs& args = *record;
  ORVANE_TRY_ASSIGN(std::string requested, resolve_board(config, args.board));
  // Runs before planning, so a malformed --wip is reported without plan_update_board being called.
  ORVANE_TRY_ASSIGN(api::UpdateBoardOptions options, options_from(args));
  const std::string context = fmt::format("update board '{}'", requested);
  // Planning uses the client and happens in a dry run too, so its errors appear there as well,
  // under the same phrase as a failed update.
  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_update_board(client, requested, options), context));

  // Has to return before update_board, the call that carries out the plan.
  if (ctx.dry_run()) return preview(args, plan, ctx);

  ORVANE_TRY_ASSIGN(auto board, in_context(api::update_board(client, plan), context));
  // Returns before the confirmation line, so the "Updated board" text never mixes with the JSON.
  if (args.json) {
    print_json(ctx, record::to_value(board));
    return {};
  }
  // Quiet drops only this confirmation; the board settings below are still printed.
  if (!ctx.quiet()) ctx.out << fmt::format("Updated board {} ({}).\n", board.name, board.id);
  render_board_settings(board, ctx);
  return {};
}

}  // namespace orvane::commands::board::update
