/*
 * Takes a project-scoped role away from a user or a group. It checks the member options, previews
 * the deletion on a dry run, and otherwise sends it and reports the outcome.
 */
#include "cli/commands/project/team/revoke.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/project/team/shared.h"
#include "cli/context.h"

namespace orvane::commands::project::team::revoke {

grammar::Command Subcommand::command() {
  return role_command(std::string(name), "Revoke a project-scoped role from a user or a group");
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(api::TeamMember who, member(args.user, args.group));
  const std::string text = who.describe();
  // No assignment id has been looked up at this point, so the angle brackets describe the
  // assignment by role, holder and project. The null payload means that no payload line is
  // printed.
  if (ctx.dry_run())
    return emit_dry_run_mutation_with(
        args.json, "team-revoke", args.short_name,
        fmt::format("DELETE /api/assignedRoles/<'{}' held by {} on {}>", args.role, text, args.short_name), nullptr,
        std::nullopt, ctx);

  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY(in_context(api::revoke_project_role(client, args.short_name, who, args.role),
                        fmt::format("revoke '{}' on {} from {}", args.role, args.short_name, text)));
  // The report is built from the arguments, not from a returned record, and gives the holder as
  // its described text.
  ctx.report(args.json,
             {{"project", args.short_name},
              {"action", "team-revoke"},
              {"role", args.role},
              {"holder", text},
              {"dry_run", false},
              {"ok", true}},
             fmt::format("Revoked '{}' on {} from {}.", args.role, args.short_name, text));
  return {};
}

}  // namespace orvane::commands::project::team::revoke
