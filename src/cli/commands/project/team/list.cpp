#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/team/team.h"
#include "cli/context.h"

namespace orvane::commands::project::team {

Status list(const cli::ProjectTeamListArgs& args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto project_team, in_context(api::get_project_team(client, args.short_name),
                                                  fmt::format("read the team of {}", args.short_name)));
  ORVANE_TRY_ASSIGN(auto assignments, in_context(api::list_project_assigned_roles(client, args.short_name),
                                                 fmt::format("read the role assignments of {}", args.short_name)));
  const auto members = project_access::member_rows(project_team, assignments);
  std::vector<project_access::AccessRow> others;
  if (args.all) others = project_access::other_rows(members, assignments);

  if (args.json) {
    json::Json out = json::Json::object();
    out["project"] = args.short_name;
    out["team"] = record::to_value(project_team);
    out["members"] = record::to_value(members);
    if (args.all) out["others"] = record::to_value(others);
    out["roles"] = record::to_value(assignments);
    print_json(ctx, out);
    return {};
  }

  const bool quiet = ctx.quiet();
  if (!quiet)
    ctx.out << fmt::format("Team: {} (users: {}, direct: {}, groups: {})\n", project_team.name,
                           project_team.users.size(), project_team.ownUsers.size(), project_team.groups.size());
  if (members.empty()) {
    ctx.out << "No team members.\n";
  } else {
    print_rows(members, ctx);
  }
  if (!args.all) return {};
  if (!quiet) ctx.out << "Other people with access (project-scoped roles, not team members):\n";
  if (others.empty()) {
    ctx.out << "None.\n";
  } else {
    print_rows(others, ctx);
  }
  return {};
}

}  // namespace orvane::commands::project::team
