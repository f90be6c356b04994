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
  if (args.json) {
    json::Json out = json::Json::object();
    out["project"] = project.shortName;
    out["action"] = "delete";
    out["id"] = project.id;
    out["dry_run"] = false;
    out["ok"] = true;
    print_json(ctx, out);
  } else if (!ctx.quiet()) {
    ctx.out << fmt::format("Deleted project {} ({}).\n", project.shortName, project.id);
  }
  return {};
}

}  // namespace orvane::commands::project
