// What the `sprint` sub-commands share: their options, the sprint listing,
// the report of a write and its dry-run preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "client/models/sprint.h"

namespace orvane::api {
struct SprintWritePlan;
}

namespace orvane::commands::sprint {

// --board, with the configured default named in its help.
grammar::Arg board_option();
// --start or --finish (`id`), a "YYYY-MM-DD" text.
grammar::Arg date_option(std::string id, std::string help);

// The board's sprints, or with `current` only the one current now.
Status show_sprints(const std::optional<std::string>& board, bool json, bool current, const config::Config& config,
                    const client::Client& client, cli::Context& ctx);

// The day as epoch milliseconds at 00:00 UTC; `option` names the failure.
Result<std::optional<std::int64_t>> day(const std::optional<std::string>& text, std::string option);

// The sprint as JSON, or "{verb} sprint '{}' on board '{}'.".
void emit_sprint_result(const models::Sprint& sprint, std::string_view board, bool json, std::string_view verb,
                        cli::Context& ctx);

// Under --dry-run: {"sprint", "action", "dry_run", "endpoint", "payload",
// "resolved": {"board", "board_id"[, "sprint_id"]}} with --json, else the
// "DRY-RUN: would send", "payload:" and "resolved:" lines unless quiet.
// `sprint` is the sprint's name as the command line gave it.
void emit_dry_run_write(const api::SprintWritePlan& plan, std::string_view sprint, std::string_view board,
                        std::string_view action, bool json, cli::Context& ctx);

}  // namespace orvane::commands::sprint
