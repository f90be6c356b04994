/*
 * Lists the projects the API returns, as JSON or as the same table layout that `project create`
 * prints for its single new project.
 */
#include "cli/commands/project/list.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/projects.h"

namespace orvane::commands::project::list {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List all projects (short name + id)")
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto projects, in_context(api::list_projects(client), "list projects"));
  // JSON goes first so that an empty result is still written as JSON; "No projects." appears only
  // in the text form.
  if (args.json) {
    print_json(ctx, record::to_value(projects));
  } else if (projects.empty()) {
    ctx.out << "No projects.\n";
  } else {
    // projects_table is shared with `project create`, so changing its columns changes both
    // outputs.
    print_table(ctx, projects_table(projects));
  }
  return {};
}

}  // namespace orvane::commands::project::list
