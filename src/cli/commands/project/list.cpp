#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/project/project.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/projects.h"

namespace orvane::commands::project {

std::string leader_display(const std::optional<models::User>& leader) {
  if (!leader) return "";
  if (!leader->fullName.empty() && !leader->login.empty()) return fmt::format("{} ({})", leader->fullName, leader->login);
  if (!leader->fullName.empty()) return leader->fullName;
  return leader->login;
}

table::Table projects_table(const std::vector<models::Project>& projects) {
  table::Table table({"SHORT NAME", "NAME", "LEAD", "ARCHIVED", "DESCRIPTION", "ID"});
  for (const auto& p : projects)
    table.add_row({p.shortName, p.name, leader_display(p.leader), p.archived ? "yes" : "", p.description, p.id});
  return table;
}

Status list(const cli::ProjectListArgs& args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto projects, in_context(api::list_projects(client), "list projects"));
  if (args.json) {
    print_json(ctx, record::to_value(projects));
  } else if (projects.empty()) {
    ctx.out << "No projects.\n";
  } else {
    print_table(ctx, projects_table(projects));
  }
  return {};
}

}  // namespace orvane::commands::project
