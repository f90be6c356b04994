/*
 * Lists the custom fields attached to one project, as JSON or as a table with one row per field.
 */
#include "cli/commands/project/fields/list.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/fields/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/project_fields.h"

namespace orvane::commands::project::fields::list {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List the custom fields attached to a project, with their bundles")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(json_flag(kTableJson).into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // A failed request returns here with the project's name in the error, before any output is
  // written.
  ORVANE_TRY_ASSIGN(auto attached, in_context(api::list_project_custom_fields(client, args.short_name),
                                              fmt::format("list custom fields for {}", args.short_name)));
  // JSON is tested before emptiness, so a project without fields still yields a JSON value and not
  // the sentence meant for people.
  if (args.json) {
    print_json(ctx, record::to_value(attached));
  } else if (attached.empty()) {
    ctx.out << fmt::format("No custom fields attached to {}.\n", args.short_name);
  } else {
    table::Table table({"FIELD", "TYPE", "BUNDLE", "BUNDLE ID", "CAN BE EMPTY", "ID"});
    // The "can be empty" cell reads "yes" or stays blank, so required fields show a gap there and
    // not a "no".
    for (const auto& f : attached)
      table.add_row({f.name, f.valueType, f.bundleName, f.bundleId, f.canBeEmpty ? "yes" : "", f.id});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::project::fields::list
