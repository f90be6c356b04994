/*
 * Implements the shared steps of pairing the active configuration with its client and writing JSON
 * or tables to the context's output.
 */
#include <nlohmann/json.hpp>

#include "cli/commands/common.h"

#include <ostream>

#include "cli/context.h"
#include "cli/table.h"

namespace orvane::commands {

Result<Connection> connect(cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  // Has to read active.config before the return statement moves active away.
  ORVANE_TRY_ASSIGN(auto client, ctx.client(active.config));
  return Connection{std::move(active), client};
}

void print_json(cli::Context& ctx, const json::Json& value) { ctx.out << json::pretty(value) << '\n'; }

void print_table(cli::Context& ctx, const table::Table& table) {
  ctx.out << table.render(ctx.table_width()) << '\n';
}

}  // namespace orvane::commands
