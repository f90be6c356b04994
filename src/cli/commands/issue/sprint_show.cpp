/*
 * Prints the sprints that one issue is on. The run step fetches them and then either converts the
 * list to JSON or passes it to render, which writes marker lines. A failed fetch returns before
 * anything is printed.
 */
#include "cli/commands/issue/sprint_show.h"

#include <fmt/format.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/issues.h"

namespace orvane::commands::issue::sprint::show {

using grammar::Arg;

namespace {

// "Sprints for issue '{}':" and one marker line per sprint ("  (none)" for none).
void render(cli::Context& ctx, std::string_view issue_id, const std::vector<models::Sprint>& sprints) {
  ctx.out << fmt::format("Sprints for issue '{}':\n", issue_id);
  if (sprints.empty()) ctx.out << "  (none)\n";
  for (const auto& sprint : sprints) {
    // Both prefixes are two characters wide, so names line up: "* Sprint 4 [current]" above "
    // Sprint 3". The test is made per sprint, so several lines can carry the mark.
    if (sprint.isCurrent) {
      ctx.out << fmt::format("* {} [current]\n", sprint.name);
    } else {
      ctx.out << fmt::format("  {}\n", sprint.name);
    }
  }
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Show sprints an issue belongs to")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&Args::issue_id))
      .arg(json_flag("Emit JSON instead of a marker-list").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto sprints, in_context(api::list_issue_sprints(client, args.issue_id), "list issue sprints"));
  // An issue without sprints takes this branch too under --json, so the "(none)" line belongs to
  // the text output alone.
  if (args.json) {
    print_json(ctx, record::to_value(sprints));
  } else {
    render(ctx, args.issue_id, sprints);
  }
  return {};
}

}  // namespace orvane::commands::issue::sprint::show
