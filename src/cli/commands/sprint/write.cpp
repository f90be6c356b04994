/*
 * Creates and updates sprints through one sequence: resolve the board, turn the optional dates
 * into epoch milliseconds, call the API, then report the sprint that came back. A failing step
 * returns early, so the request goes out after the board and dates are accepted, and the report
 * appears after the request has succeeded.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/board/board.h"
#include "cli/commands/sprint/sprint.h"
#include "cli/context.h"
#include "client/api/sprints.h"
#include "client/output.h"

namespace orvane::commands::sprint {
namespace {

// The day as epoch milliseconds at 00:00 UTC; `option` names the failure.
Result<std::optional<std::int64_t>> day(const std::optional<std::string>& text, std::string option) {
  // An absent option is a success holding no value, unlike text that does not parse, which is an
  // error.
  if (!text) return std::optional<std::int64_t>();
  // For example, "1970-01-02" gives 86400000, one day of milliseconds.
  ORVANE_TRY_ASSIGN(std::int64_t ms, with_context(output::parse_ymd_to_ms_utc(*text), std::move(option)));
  return std::optional<std::int64_t>(ms);
}

}  // namespace

// JSON output holds the sprint record alone, without the board or the verb. The text form reads
// like "Updated sprint 'S1' on board 'Core'.", with the name taken from the API's answer, so a
// rename shows the new name.
void emit_sprint_result(const models::Sprint& sprint, std::string_view board, bool json, std::string_view verb,
                        cli::Context& ctx) {
  if (json) {
    print_json(ctx, record::to_value(sprint));
  } else {
    ctx.out << fmt::format("{} sprint '{}' on board '{}'.\n", verb, sprint.name, board);
  }
}

// Neither create nor update looks at --dry-run or --quiet: they always write and report.
Status create(const cli::SprintCreateArgs& args, const config::Config& config, const client::Client& client,
              cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string board, board::resolve_board(config, args.board));
  ORVANE_TRY_ASSIGN(auto start, day(args.start, "--start"));
  ORVANE_TRY_ASSIGN(auto finish, day(args.finish, "--finish"));
  ORVANE_TRY_ASSIGN(auto sprint,
                    in_context(api::create_sprint(client, board, args.name, start, finish), "create sprint"));
  emit_sprint_result(sprint, board, args.json, "Created", ctx);
  return {};
}

Status update(const cli::SprintUpdateArgs& args, const config::Config& config, const client::Client& client,
              cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string board, board::resolve_board(config, args.board));
  ORVANE_TRY_ASSIGN(auto start, day(args.start, "--start"));
  ORVANE_TRY_ASSIGN(auto finish, day(args.finish, "--finish"));
  // Empty means no rename was asked for; otherwise it views the string inside args, which outlives
  // the call.
  std::optional<std::string_view> new_name;
  if (args.name) new_name = *args.name;
  ORVANE_TRY_ASSIGN(auto sprint, in_context(api::update_sprint(client, board, args.sprint, new_name, start, finish),
                                            "update sprint"));
  emit_sprint_result(sprint, board, args.json, "Updated", ctx);
  return {};
}

}  // namespace orvane::commands::sprint
