/*
 * Removes one VCS processor, named by its id, from a project. A dry run prints the planned
 * request; otherwise the removal is sent through the given client and the outcome reported.
 */
#include "cli/commands/project/vcs/delete.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/project/vcs/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/vcs.h"

namespace orvane::commands::project::vcs::delete_ {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Delete a processor by id")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(id_positional().into(&Args::id))
      .arg(json_flag(kConfirmationJson).into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  if (ctx.dry_run()) {
    // The preview names a POST on the project's integration settings that removes the id from the
    // processors, not a DELETE on the processor itself. The null payload leaves out the payload
    // line.
    return emit_dry_run_mutation_with(
        args.json, "vcs-delete", args.short_name,
        fmt::format("POST /api/admin/projects/<{}>/plugins/vcsIntegrationSettings (processors, remove id={})",
                    args.short_name, args.id),
        nullptr, std::nullopt, ctx);
  }

  ORVANE_TRY(in_context(api::delete_project_vcs_processor(client, args.short_name, args.id),
                        fmt::format("delete VCS processor {} for {}", args.id, args.short_name)));
  // Reached only when the removal has succeeded, hence the fixed "ok" and "dry_run" values.
  ctx.report(
      args.json,
      {{"project", args.short_name}, {"action", "vcs-delete"}, {"id", args.id}, {"dry_run", false}, {"ok", true}},
      fmt::format("Deleted VCS processor {} from {}.", args.id, args.short_name));
  return {};
}

}  // namespace orvane::commands::project::vcs::delete_
