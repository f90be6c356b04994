/*
 * Deletes a project after a confirmation. A dry run looks the project up and shows the request
 * without asking anything. Otherwise delete_confirmed() decides first, and the API call is made
 * only on a yes.
 */
#include "cli/commands/project/delete.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/projects.h"

namespace orvane::commands::project::delete_ {

using grammar::Arg;

namespace {

// --yes is tested first, so `--yes --json` goes ahead without a prompt. --json alone is an error,
// because a question would have no one to answer it. Only the plain form asks.
Result<bool> delete_confirmed(const cli::ProjectDeleteArgs& args, cli::Context& ctx) {
  if (args.yes) return true;
  if (args.json) return fail("`project delete --json` requires --yes: there is nobody to prompt");
  return cli::confirm(ctx, fmt::format("Delete project {} and every issue in it? [y/N] ", args.short_name));
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Delete a project and everything in it")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(Arg("yes").long_name("yes").flag().help("Skip the confirmation prompt").into(&Args::yes))
      .arg(json_flag("Emit JSON instead of a one-line confirmation").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string context = fmt::format("delete project {}", args.short_name);
  if (ctx.dry_run()) {
    // The endpoint is built from the project's id, not the short name the user typed, so even a
    // dry run needs this lookup. It also makes a failed lookup surface as an error.
    ORVANE_TRY_ASSIGN(auto project, in_context(api::get_project(client, args.short_name), context));
    // The nullptr becomes a JSON null payload, for which the text form prints no payload line;
    // nullopt leaves out the resolved part.
    return emit_dry_run_mutation_with(args.json, "delete", args.short_name, api::delete_project_endpoint(project.id),
                                      nullptr, std::nullopt, ctx);
  }

  // The question comes before any request; confirm() has printed "Aborted." on a refusal.
  ORVANE_TRY_ASSIGN(bool go_on, delete_confirmed(args, ctx));
  // A refusal ends the command with success, not with an error.
  if (!go_on) return {};

  ORVANE_TRY_ASSIGN(auto project, in_context(api::delete_project(client, args.short_name), context));
  // The names come from the project the API returned, not from the typed argument.
  ctx.report(
      args.json,
      {{"project", project.shortName}, {"action", "delete"}, {"id", project.id}, {"dry_run", false}, {"ok", true}},
      fmt::format("Deleted project {} ({}).", project.shortName, project.id));
  return {};
}

}  // namespace orvane::commands::project::delete_
