/*
 * Lists a project's VCS processors, optionally without the disabled ones, as JSON, as a table, or
 * as a sentence when the list is empty. Filtering happens here after the read, so each output form
 * works on the same reduced list.
 */
#include "cli/commands/project/vcs/list.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/vcs/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/vcs.h"

namespace orvane::commands::project::vcs::list {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List VCS processors (id, server, path, enabled, type)")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(Arg("enabled_only")
               .long_name("enabled-only")
               .flag()
               .help("Hide disabled processors (default: show all)")
               .into(&Args::enabled_only))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto processors, in_context(api::list_project_vcs_processors(client, args.short_name),
                                                fmt::format("list VCS processors for {}", args.short_name)));
  // Runs before the output is chosen: of three processors with one disabled, two reach the JSON or
  // the table, and if all three are disabled the list counts as empty.
  if (args.enabled_only)
    std::erase_if(processors, [](const models::VcsProcessor& p) { return !p.enabled; });
  if (args.json) {
    print_json(ctx, record::to_value(processors));
  } else if (processors.empty()) {
    ctx.out << fmt::format("No VCS integration configured for {}.\n", args.short_name);
  } else {
    // The TYPE cell holds the shortened type, and a disabled processor gets an empty ENABLED cell.
    table::Table table({"ID", "SERVER URL", "PATH", "ENABLED", "TYPE"});
    for (const auto& p : processors)
      table.add_row({p.id, p.serverUrl, p.path, p.enabled ? "yes" : "", short_processor_type(p.type)});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::project::vcs::list
