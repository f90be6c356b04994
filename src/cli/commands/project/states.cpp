/*
 * Reads the State values of one project and prints them as JSON, as a table, or as a sentence when
 * there are none.
 */
#include "cli/commands/project/states.h"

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

namespace orvane::commands::project::states {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List the valid State values for a project")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(json_flag("Emit JSON instead of a list").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // The context names the project, so a failed read for DEMO carries "list states for DEMO" with
  // the underlying error.
  ORVANE_TRY_ASSIGN(auto values, in_context(api::list_project_states(client, args.short_name),
                                            fmt::format("list states for {}", args.short_name)));
  // JSON is tested before emptiness, so a script gets the converted list even when it has no
  // values, not the sentence meant for people.
  if (args.json) {
    print_json(ctx, record::to_value(values));
  } else if (values.empty()) {
    ctx.out << fmt::format("No State values defined for {}.\n", args.short_name);
  } else {
    table::Table table({"STATE", "RESOLVED", "DESCRIPTION"});
    for (const auto& v : values) table.add_row({v.name, v.isResolved ? "yes" : "", v.description});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::project::states
