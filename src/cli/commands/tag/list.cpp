/*
 * Fetches the tags in one call and prints them as JSON, as a table or as a short notice when there
 * are none. A failed fetch returns before anything is printed.
 */
#include "cli/commands/tag/list.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/tags.h"

namespace orvane::commands::tag::list {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List every tag defined on the instance")
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto tags, in_context(api::list_tags(client), "list tags"));
  // Tested before emptiness, so a caller asking for JSON gets a JSON value for an empty list too,
  // not the "No tags." sentence.
  if (args.json) {
    print_json(ctx, record::to_value(tags));
  } else if (tags.empty()) {
    ctx.out << "No tags.\n";
  } else {
    table::Table table({"TAG", "ID"});
    for (const auto& tag : tags) table.add_row({tag.name, tag.id});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::tag::list
