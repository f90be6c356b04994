#include <nlohmann/json.hpp>

#include "cli/commands/common.h"

#include <ostream>

#include "cli/context.h"
#include "cli/table.h"

namespace orvane::commands {

Result<config::ActiveConfig> load_config(const ConfigPath& config, const InstanceName& instance) {
  return config::Config::load_active(config, instance ? std::optional<std::string_view>(*instance) : std::nullopt);
}

Result<Connection> connect(cli::Context& ctx, const ConfigPath& config, const InstanceName& instance) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, load_config(config, instance));
  ORVANE_TRY_ASSIGN(auto client, ctx.client(active.config));
  return Connection{std::move(active), client};
}

void print_json(cli::Context& ctx, const json::Json& value) { ctx.out << json::pretty(value) << '\n'; }

void print_table(cli::Context& ctx, const table::Table& table) {
  ctx.out << table.render(ctx.table_width()) << '\n';
}

}  // namespace orvane::commands
