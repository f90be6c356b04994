#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/project/project.h"
#include "cli/context.h"

namespace orvane::commands::project::team {

Status revoke(const cli::ProjectTeamRoleArgs& args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(api::TeamMember who, member(args.user, args.group));
  const std::string text = who.describe();
  if (ctx.dry_run())
    return emit_dry_run_mutation_with(
        args.json, "team-revoke", args.short_name,
        fmt::format("DELETE /api/assignedRoles/<'{}' held by {} on {}>", args.role, text, args.short_name), nullptr,
        std::nullopt, ctx);

  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY(in_context(api::revoke_project_role(client, args.short_name, who, args.role),
                        fmt::format("revoke '{}' on {} from {}", args.role, args.short_name, text)));
  if (args.json) {
    json::Json out = json::Json::object();
    out["project"] = args.short_name;
    out["action"] = "team-revoke";
    out["role"] = args.role;
    out["holder"] = text;
    out["dry_run"] = false;
    out["ok"] = true;
    print_json(ctx, out);
  } else if (!ctx.quiet()) {
    ctx.out << fmt::format("Revoked '{}' on {} from {}.\n", args.role, args.short_name, text);
  }
  return {};
}

}  // namespace orvane::commands::project::team
