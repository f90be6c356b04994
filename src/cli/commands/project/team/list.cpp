/*
 * Shows who has access to a project by joining two reads, the team and the project's role
 * assignments, into rows. The member rows come from both reads, and the other holders are derived
 * from those member rows and the same assignments, so the member rows have to be built first. The
 * result goes out as one JSON object, or as text with one section or two.
 */
#include "cli/commands/project/team/list.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/team/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/project_access.h"
#include "cli/table.h"

namespace orvane::commands::project::team::list {

using grammar::Arg;

namespace {

// The TYPE/NAME/LOGIN/ROLES table.
void print_rows(const std::vector<project_access::AccessRow>& rows, cli::Context& ctx) {
  table::Table table({"TYPE", "NAME", "LOGIN", "ROLES"});
  for (const auto& row : rows) {
    std::string roles;
    // The separator depends on the text gathered so far, so roles A and B give "A, B" and a row
    // without roles gets an empty cell.
    for (const auto& role : row.roles) roles += (roles.empty() ? "" : ", ") + role;
    table.add_row({row.kind, row.name, row.login, roles});
  }
  print_table(ctx, table);
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List the project team (member users and groups) with their roles")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(Arg("all")
               .long_name("all")
               .flag()
               .help("Also list non-member holders of project-scoped roles (Other People with Access)")
               .into(&Args::all))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto project_team, in_context(api::get_project_team(client, args.short_name),
                                                  fmt::format("read the team of {}", args.short_name)));
  ORVANE_TRY_ASSIGN(auto assignments, in_context(api::list_project_assigned_roles(client, args.short_name),
                                                 fmt::format("read the role assignments of {}", args.short_name)));
  const auto members = project_access::member_rows(project_team, assignments);
  // Stays empty without --all. Both outputs test the flag again rather than emptiness, so "not
  // asked for" and "none found" remain distinct.
  std::vector<project_access::AccessRow> others;
  if (args.all) others = project_access::other_rows(members, assignments);

  if (args.json) {
    json::Json out = json::Json::object();
    out["project"] = args.short_name;
    out["team"] = record::to_value(project_team);
    out["members"] = record::to_value(members);
    if (args.all) out["others"] = record::to_value(others);
    // The assignments go out as read even without --all; the flag governs only the derived
    // "others" key.
    out["roles"] = record::to_value(assignments);
    print_json(ctx, out);
    return {};
  }

  const bool quiet = ctx.quiet();
  // Quiet drops the heading lines but keeps the tables and the messages for empty lists.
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

}  // namespace orvane::commands::project::team::list
