/*
 * Creates an agile board in two steps: a plan is built from the arguments, then sent. Both a dry
 * run and a real run go through the same plan, so the preview shows the endpoint and body of the
 * plan that would be sent. After a real run the new board is printed, as JSON or as the full
 * settings report.
 */
#include "cli/commands/board/create.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "client/api/boards.h"

namespace orvane::commands::board::create {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Create an agile board")
      .arg(Arg("name").value_name("NAME").required().help("Name of the new board").into(&Args::name))
      .arg(text_option("projects", "project", "PROJECTS",
                       "Short name of a project the board draws from. Repeatable, and required: a board with no "
                       "project has nothing to show")
               .append()
               .required()
               .into(&Args::projects))
      .arg(text_option("owner", "owner", "OWNER",
                       "Login of the board owner (default: the account the token belongs to)")
               .into(&Args::owner))
      .arg(text_option("template_name", "template", "TEMPLATE",
                       "Board template to pre-populate the columns and sprints from")
               .into(&Args::template_name,
                     {{"kanban", cli::BoardTemplate::Kanban}, {"scrum", cli::BoardTemplate::Scrum}}))
      .arg(json_flag<Args>());
}

Status Subcommand::run(Args args, const config::Config&, const client::Client& client, cli::Context& ctx) {
  const std::string context = fmt::format("create board '{}'", args.name);
  std::optional<std::string_view> template_name;
  // With two templates in the enum, anything other than Scrum is kanban; a third value would need
  // its own case here. Left unset, no template is passed on.
  if (args.template_name) template_name = *args.template_name == cli::BoardTemplate::Scrum ? "scrum" : "kanban";
  // The view points into args.owner, which outlives both API calls below.
  std::optional<std::string_view> owner;
  if (args.owner) owner = *args.owner;
  // Planning takes the client and can fail, so a dry run can end in an error as well.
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
  // Quiet drops this line, but the settings report below is still called for.
  if (!ctx.quiet()) ctx.out << fmt::format("Created board {} ({}).\n", board.name, board.id);
  render_board_settings(board, ctx);
  return {};
}

}  // namespace orvane::commands::board::create
