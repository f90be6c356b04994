/*
 * Fetches one project by its short name and prints it either as a JSON value or as aligned label
 * and value lines, the leader going through the family's shared display.
 */
#include "cli/commands/project/show.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/projects.h"

namespace orvane::commands::project::show {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Show project metadata by short name")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(json_flag("Emit JSON instead of a key-value listing").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  auto found = api::get_project(client, args.short_name);
  // The API error is converted and returned without the in_context wrapping that `project states`
  // uses.
  if (!found) return fail(found.error().to_error());
  const models::Project& p = *found;
  if (args.json) {
    print_json(ctx, record::to_value(p));
    return {};
  }
  // Values start in column 14.
  auto line = [&](std::string_view label, std::string_view value) {
    // The colon is joined to the label before padding: "name:" is filled up to 12 columns, then
    // one space follows. "description:" is exactly 12 wide, so a longer label would push its value
    // out of line.
    ctx.out << fmt::format("{:<12} {}\n", fmt::format("{}:", label), value);
  };
  line("short name", p.shortName);
  line("name", p.name);
  line("id", p.id);
  line("archived", p.archived ? "yes" : "no");
  line("leader", leader_display(p.leader));
  line("description", p.description);
  return {};
}

}  // namespace orvane::commands::project::show
