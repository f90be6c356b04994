// What the `sprint` sub-commands share: their options, the sprint listing
// and the report of a write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "client/models/sprint.h"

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

}  // namespace orvane::commands::sprint
