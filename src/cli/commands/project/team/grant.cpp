/*
 * Gives a role on one project to a user or a group. The member is settled first; a dry run then
 * prints the request and stops, while a real run obtains a client, sends the grant and confirms
 * it.
 */
#include "cli/commands/project/team/grant.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/project/team/shared.h"
#include "cli/context.h"

namespace orvane::commands::project::team::grant {

grammar::Command Subcommand::command() {
  return role_command(std::string(name), "Grant a project-scoped role to a user or a group");
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(api::TeamMember who, member(args.user, args.group));
  const std::string text = who.describe();
  // Tested before the client is obtained, so a preview still checks the member options but needs
  // no client.
  if (ctx.dry_run())
    return emit_dry_run_mutation_with(args.json, "team-grant", args.short_name, "POST /api/assignedRoles",
                                      role_payload(who, args.role, args.short_name), std::nullopt, ctx);

  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto assignment,
                    in_context(api::grant_project_role(client, args.short_name, who, args.role),
                               fmt::format("grant '{}' on {} to {}", args.role, args.short_name, text)));
  // JSON output is printed even when quiet; only the plain confirmation is suppressed.
  if (args.json) {
    print_json(ctx, record::to_value(assignment));
  } else if (!ctx.quiet()) {
    ctx.out << fmt::format("Granted '{}' on {} to {}.\n", args.role, args.short_name, text);
  }
  return {};
}

}  // namespace orvane::commands::project::team::grant
