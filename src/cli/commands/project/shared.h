// What the `project` sub-commands and groups share: the projects table, the
// leader's display and the preview of a write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/subcommand_list.h"
#include "client/models/project.h"
#include "client/models/user.h"

namespace orvane::table {
class Table;
}

namespace orvane::commands::project {

// SHORT NAME, NAME, LEAD, ARCHIVED, DESCRIPTION, ID; rows in the given order.
table::Table projects_table(const std::vector<models::Project>& projects);
// "Full Name (login)", the full name or the login alone, or "" without a leader.
std::string leader_display(const std::optional<models::User>& leader);

// The preview of every write of the family: JSON under `json` (also when
// quiet), else the "DRY-RUN: would send", "payload:" and "resolved:" lines
// unless quiet. A null payload prints no payload line; a resolved value is
// printed whenever it is given, even when it is null.
Status emit_dry_run_mutation_with(bool json, std::string_view action, std::string_view project,
                                  std::string_view endpoint, const json::Json& payload,
                                  const std::optional<json::Json>& resolved, cli::Context& ctx);

}  // namespace orvane::commands::project
