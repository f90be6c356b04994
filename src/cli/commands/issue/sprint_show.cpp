#include <fmt/format.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/issue/sprint.h"
#include "cli/context.h"
#include "client/api/issues.h"

namespace orvane::commands::issue::sprint_show {

Status run(cli::IssueSprintShowArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto sprints, in_context(api::list_issue_sprints(client, args.issue_id), "list issue sprints"));
  if (args.json) {
    print_json(ctx, record::to_value(sprints));
  } else {
    render(ctx, args.issue_id, sprints);
  }
  return {};
}

void render(cli::Context& ctx, std::string_view issue_id, const std::vector<models::Sprint>& sprints) {
  ctx.out << fmt::format("Sprints for issue '{}':\n", issue_id);
  if (sprints.empty()) ctx.out << "  (none)\n";
  for (const auto& sprint : sprints) {
    if (sprint.isCurrent) {
      ctx.out << fmt::format("* {} [current]\n", sprint.name);
    } else {
      ctx.out << fmt::format("  {}\n", sprint.name);
    }
  }
}

}  // namespace orvane::commands::issue::sprint_show
