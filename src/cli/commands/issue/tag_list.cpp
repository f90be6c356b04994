/*
 * Prints the tags attached to one issue, as JSON, as a two-column table or as a plain sentence
 * when there are none. The tags are fetched before the output form is chosen, so a failed request
 * prints nothing here.
 */
#include "cli/commands/issue/tag_list.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/issue/tag_shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/tags.h"
#include "config_store/config.h"

namespace orvane::commands::issue::tag::list {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List the tags attached to the issue")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto tags, in_context(api::list_issue_tags(client, args.issue_id),
                                          fmt::format("list tags on {}", args.issue_id)));
  // This test must stay ahead of the empty check: with --json, an empty list has to remain JSON
  // for whoever parses it.
  if (args.json) {
    print_json(ctx, record::to_value(tags));
  } else if (tags.empty()) {
    ctx.out << fmt::format("No tags on {}.\n", args.issue_id);
  } else {
    table::Table table({"TAG", "ID"});
    // Cells follow the header order, name then id, and rows keep the order in which the tags were
    // fetched.
    for (const auto& tag : tags) table.add_row({tag.name, tag.id});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::issue::tag::list
