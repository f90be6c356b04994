/*
 * Fetches the agile boards and prints them as JSON or as a table of names and ids. Nothing is
 * printed if the fetch fails.
 */
#include "cli/commands/board/list.h"

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/boards.h"

namespace orvane::commands::board::list {

namespace {

// Rows keep the order the API call returned. An empty list still prints through the table, with no
// rows added.
void render_boards_table(const std::vector<models::AgileBoard>& boards, cli::Context& ctx) {
  table::Table table({"BOARD NAME", "ID"});
  for (const auto& b : boards) table.add_row({b.name, b.id});
  commands::print_table(ctx, table);
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name)).about("List agile boards").arg(json_flag<Args>());
}

Status Subcommand::run(Args args, const config::Config&, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto boards, in_context(api::list_boards(client), "fetch agile boards"));
  // The JSON form carries the whole board records, not just the two table columns.
  if (args.json) {
    print_json(ctx, record::to_value(boards));
  } else {
    render_boards_table(boards, ctx);
  }
  return {};
}

}  // namespace orvane::commands::board::list
