/*
 * Turns project records into the table the family prints, with one row for each project and the
 * leader folded into a single cell.
 */
#include "cli/commands/project/shared.h"

#include <fmt/format.h>

#include "cli/table.h"

namespace orvane::commands::project {

std::string leader_display(const std::optional<models::User>& leader) {
  if (!leader) return "";
  // Both parts must be non-empty here, so a leader without a login never shows as "Ann ()".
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

}  // namespace orvane::commands::project
