#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/board/board.h"
#include "cli/commands/sprint/sprint.h"
#include "cli/context.h"
#include "client/api/sprints.h"
#include "client/sprint_resolution.h"

namespace orvane::commands::sprint {

void render_sprint_list(std::string_view board, const std::vector<models::Sprint>& sprints, cli::Context& ctx) {
  ctx.out << fmt::format("Sprints in board '{}':\n", board);
  for (const auto& s : sprints)
    ctx.out << (s.isCurrent ? fmt::format("* {} [current]\n", s.name) : fmt::format("  {}\n", s.name));
}

Status list(const std::optional<std::string>& board, bool json, bool current, const config::Config& config,
            const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string name, board::resolve_board(config, board));
  ORVANE_TRY_ASSIGN(auto sprints, in_context(api::list_sprints(client, name), "list sprints"));
  if (!current) {
    if (json) {
      print_json(ctx, record::to_value(sprints));
    } else {
      render_sprint_list(name, sprints, ctx);
    }
    return {};
  }
  auto picked = sprint_resolution::determine_current_sprint_now(sprints, ctx.now());
  if (json) {
    print_json(ctx, picked ? record::to_value(*picked) : json::Json(nullptr));
  } else if (picked) {
    ctx.out << fmt::format("Current sprint for board '{}': {}\n", name, picked->name);
  } else {
    ctx.out << fmt::format("No sprints found for board '{}'.\n", name);
  }
  return {};
}

}  // namespace orvane::commands::sprint
