// The one place where a parsed command line becomes work.
#pragma once

#include "base/error.h"
#include "cli/cli.h"
#include "cli/context.h"

namespace orvane::commands {

// Hands the global configuration path and instance name, and the grammar,
// to the context, runs the selected command with its record, and returns its
// result unchanged: no context is added here.
Status dispatch(cli::Cli cli, cli::Context& ctx);

}  // namespace orvane::commands
