// What the `issue tag` sub-commands share: a help line and the preview of a
// write.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/subcommand_list.h"

namespace orvane::commands::issue::tag {

inline constexpr std::string_view kEnvelopeHelp = "Emit a JSON envelope describing the action instead of a status line";

// The planned write of a dry run: one JSON document with --json, else the
// "DRY-RUN: would send" block (nothing under --quiet). A null payload and a
// null `resolved` leave their lines out.
Status emit_dry_run_mutation(cli::Context& ctx, bool json, std::string_view action, std::string_view issue_id,
                             std::string_view endpoint, const json::Json& payload, const json::Json* resolved);

}  // namespace orvane::commands::issue::tag
