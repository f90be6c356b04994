/*
 * Lists the names in the instance store and marks the default, as JSON or as a table. The names
 * and the default pointer are read separately and matched by name while printing.
 */
#include "cli/commands/auth/list.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "config_store/instances.h"

namespace orvane::commands::auth::list {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List configured instances, marking the default")
      .arg(json_flag("Emit JSON instead of a table").into(&cli::AuthListArgs::json));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(instances::Instances store, instances::Instances::on_disk(ctx.store_environment()));
  ORVANE_TRY_ASSIGN(auto names, with_context(store.list(), "list instances"));
  ORVANE_TRY_ASSIGN(auto current_default, with_context(store.read_default_pointer(), "read default"));
  // Without a default pointer no name matches, and a pointer to a name that isn't listed marks no
  // row either.
  auto is_default = [&](const std::string& name) { return current_default && *current_default == name; };

  // JSON is chosen before the empty check, so an empty store yields an empty array and the login
  // hint appears only in text mode.
  if (args.json) {
    json::Json array = json::Json::array();
    for (const auto& name : names) array.push_back(json::Json{{"name", name}, {"default", is_default(name)}});
    print_json(ctx, array);
  } else if (names.empty()) {
    ctx.out << "No instances. Run `orvane auth login --base-url <url>`.\n";
  } else {
    table::Table table({"DEFAULT", "NAME"});
    for (const auto& name : names) table.add_row({is_default(name) ? "*" : "", name});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::auth::list
