#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/project/project.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/projects.h"

namespace orvane::commands::project {

Result<bool> delete_confirmed(const cli::ProjectDeleteArgs& args, cli::Context& ctx) {
  if (args.yes) return true;
  if (args.json) return fail("`project delete --json` requires --yes: there is nobody to prompt");
  return cli::confirm(ctx, fmt::format("Delete project {} and every issue in it? [y/N] ", args.short_name));
}

Status remove(const cli::ProjectDeleteArgs& args, const client::Client& client, cli::Context& ctx) {
  const std::string context = fmt::format("delete project {}", args.short_name);
  if (ctx.dry_run()) {
    ORVANE_TRY_ASSIGN(auto project, in_context(api::get_project(client, args.short_name), context));
    return emit_dry_run_mutation_with(args.json, "delete", args.short_name, api::delete_project_endpoint(project.id),
                                      nullptr, std::nullopt, ctx);
  }

  // The question comes before any request; confirm() has printed "Aborted." on a refusal.
  ORVANE_TRY_ASSIGN(bool go_on, delete_confirmed(args, ctx));
  if (!go_on) return {};

  ORVANE_TRY_ASSIGN(auto project, in_context(api::delete_project(client, args.short_name), context));
  ctx.report(
      args.json,
      {{"project", project.shortName}, {"action", "delete"}, {"id", project.id}, {"dry_run", false}, {"ok", true}},
      fmt::format("Deleted project {} ({}).", project.shortName, project.id));
  return {};
}

}  // namespace orvane::commands::project
