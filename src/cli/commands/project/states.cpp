#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/project/project.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/projects.h"

namespace orvane::commands::project {

Status states(const cli::ProjectStatesArgs& args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto values, in_context(api::list_project_states(client, args.short_name),
                                            fmt::format("list states for {}", args.short_name)));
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

}  // namespace orvane::commands::project
