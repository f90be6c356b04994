/*
 * Holds the common work of the sprint commands. show_sprints() serves both listings: it resolves
 * the board, fetches its sprints and prints them all or picks the current one. For writes, day()
 * turns date text into a timestamp beforehand, and one of two emitters reports afterwards:
 * emit_sprint_result() for a sprint that was written, emit_dry_run_write() for a plan that was not
 * sent.
 */
#include "cli/commands/sprint/shared.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "cli/commands/dry_run.h"
#include "cli/context.h"
#include "client/api/sprints.h"
#include "client/output.h"
#include "client/sprint_resolution.h"

namespace orvane::commands::sprint {

using grammar::Arg;

namespace {

// The heading, then one line per sprint; "* name [current]" for the flagged one.
void render_sprint_list(std::string_view board, const std::vector<models::Sprint>& sprints, cli::Context& ctx) {
  ctx.out << fmt::format("Sprints in board '{}':\n", board);
  for (const auto& s : sprints)
    ctx.out << (s.isCurrent ? fmt::format("* {} [current]\n", s.name) : fmt::format("  {}\n", s.name));
}

}  // namespace

Arg board_option() {
  return Arg("board").long_name("board").value_name("BOARD").help("Board name (defaults to the `board` config value)");
}

Arg date_option(std::string id, std::string help) {
  // The id "start" gives START and any other id gives FINISH, so a third date option would need
  // its own case.
  std::string value_name = id == "start" ? "START" : "FINISH";
  // Copied before id is moved from below, since the long name repeats the id.
  std::string long_name = id;
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

Status show_sprints(const std::optional<std::string>& board, bool json, bool current, const config::Config& config,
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
  // The choice uses the command's clock, whereas the plain listing stars sprints by their
  // isCurrent flag.
  auto picked = sprint_resolution::determine_current_sprint_now(sprints, ctx.now());
  if (json) {
    // Without a current sprint the output is a JSON null, so a reader still gets valid JSON and
    // the command succeeds.
    print_json(ctx, picked ? record::to_value(*picked) : json::Json(nullptr));
  } else if (picked) {
    ctx.out << fmt::format("Current sprint for board '{}': {}\n", name, picked->name);
  } else {
    ctx.out << fmt::format("No sprints found for board '{}'.\n", name);
  }
  return {};
}

Result<std::optional<std::int64_t>> day(const std::optional<std::string>& text, std::string option) {
  // An absent date is a success holding an empty optional, which callers can tell from a parse
  // failure.
  if (!text) return std::optional<std::int64_t>();
  // For example, "1970-01-02" gives 86400000, one day in milliseconds.
  ORVANE_TRY_ASSIGN(std::int64_t ms, with_context(output::parse_ymd_to_ms_utc(*text), std::move(option)));
  return std::optional<std::int64_t>(ms);
}

void emit_sprint_result(const models::Sprint& sprint, std::string_view board, bool json, std::string_view verb,
                        cli::Context& ctx) {
  if (json) {
    print_json(ctx, record::to_value(sprint));
  } else {
    // The verb opens the sentence, so callers pass it capitalised, as in "Created".
    ctx.out << fmt::format("{} sprint '{}' on board '{}'.\n", verb, sprint.name, board);
  }
}

void emit_dry_run_write(const api::SprintWritePlan& plan, std::string_view sprint, std::string_view board,
                        std::string_view action, bool json, cli::Context& ctx) {
  json::Json resolved = json::Json::object();
  resolved["board"] = std::string(board);
  resolved["board_id"] = plan.board_id;
  // The key is left out, not set to null, when the plan names no existing sprint.
  if (plan.sprint_id) resolved["sprint_id"] = *plan.sprint_id;
  if (json) {
    json::Json out = dry_run::envelope("sprint", sprint, action, plan.endpoint(), plan.body());
    // Moving is fine here because this branch returns before the text lines below read resolved.
    out["resolved"] = std::move(resolved);
    print_json(ctx, out);
    return;
  }
  // Placed after the JSON branch, so --quiet drops the text preview but not the JSON one.
  if (ctx.quiet()) return;
  dry_run::print_send_line(ctx, plan.endpoint());
  dry_run::print_value_line(ctx, "payload", plan.body());
  dry_run::print_value_line(ctx, "resolved", resolved);
}

}  // namespace orvane::commands::sprint
