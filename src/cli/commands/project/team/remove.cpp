/*
 * Takes a user or a group out of a project's team. The member options are checked first; a dry run
 * then describes the request and ends, while a real run obtains the client, removes the member and
 * prints either the returned team as JSON or a one-line confirmation.
 */
#include "cli/commands/project/team/remove.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/project/team/shared.h"
#include "cli/context.h"

namespace orvane::commands::project::team::remove {

grammar::Command Subcommand::command() {
  return member_command(std::string(name), "Remove a user or a group from the project team");
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(api::TeamMember who, member(args.user, args.group));
  // Rendered once, so the preview, the error context and the confirmation name the member in the
  // same words.
  const std::string text = who.describe();
  // The endpoint text names the same collection as the payload: "groups" for a group, "ownUsers"
  // for a user.
  if (ctx.dry_run())
    return emit_dry_run_mutation_with(args.json, "team-remove", args.short_name,
                                      fmt::format("POST /api/admin/projects/<{}>/team ({}, remove {})",
                                                  args.short_name, who.is_group() ? "groups" : "ownUsers", text),
                                      membership_payload(who), std::nullopt, ctx);

  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto project_team, in_context(api::remove_project_team_member(client, args.short_name, who),
                                                  fmt::format("remove {} from the {} team", text, args.short_name)));
  if (args.json) {
    print_json(ctx, record::to_value(project_team));
  } else if (!ctx.quiet()) {
    ctx.out << fmt::format("Removed {} from the {} team.\n", text, args.short_name);
  }
  return {};
}

}  // namespace orvane::commands::project::team::remove
