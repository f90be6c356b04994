/*
 * Fetches an issue's attachments and prints them as JSON or as a four-column table, with a plain
 * sentence when there are none. Table sizes go through format_size, which picks a unit of 1024 by
 * magnitude, while JSON output skips it and emits the converted records.
 */
#include "cli/commands/issue/attachment_list.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/attachments.h"
#include "client/output.h"
#include "config_store/config.h"

namespace orvane::commands::issue::attachment {

std::string format_size(std::int64_t bytes) {
  constexpr double kKb = 1024.0, kMb = kKb * 1024.0, kGb = kMb * 1024.0;
  // Negative sizes print as "0 B". The unit is chosen on the integer before any rounding, so
  // 1048575 is still below the MB limit and prints as "1024.00 KB", while 1048576 prints as "1.00
  // MB".
  if (bytes < 1024) return fmt::format("{} B", bytes < 0 ? 0 : bytes);
  const double size = static_cast<double>(bytes);
  if (bytes < 1024LL * 1024) return fmt::format("{:.2f} KB", size / kKb);
  if (bytes < 1024LL * 1024 * 1024) return fmt::format("{:.2f} MB", size / kMb);
  return fmt::format("{:.2f} GB", size / kGb);
}

}  // namespace orvane::commands::issue::attachment

namespace orvane::commands::issue::attachment::list {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List attachments on an issue")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto attachments, in_context(api::list_attachments(client, args.issue_id), "list attachments"));
  // JSON is tested before emptiness so that an empty list is still emitted as JSON and not as the
  // sentence below.
  if (args.json) {
    print_json(ctx, record::to_value(attachments));
  } else if (attachments.empty()) {
    ctx.out << fmt::format("No attachments on {}.\n", args.issue_id);
  } else {
    table::Table table({"ID", "NAME", "SIZE", "CREATED"});
    for (const auto& a : attachments)
      table.add_row({a.id, a.name, format_size(a.size), output::format_millis(a.created)});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::issue::attachment::list
