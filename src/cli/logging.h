// The process's log set-up: which events are written and in which layout,
// from LOG_FILTER, the -v count, the mcp and hosted-service rules, LOG_FORMAT
// and NO_COLOR.
#pragma once

#include <cstdint>

#include "base/log_filter.h"
#include "base/log_format.h"
#include "cli/context.h"

namespace orvane::cli {

struct LogSetup {
  log::Filter filter;
  log::Format format;
};

// LOG_FILTER when it parses (the count and the rules are then ignored),
// otherwise the directives built from `verbose`, `mcp` and `hosted` (the
// command is `mcp serve`); JSON lines only when LOG_FORMAT is exactly "json";
// colours only when `err_is_terminal`.
LogSetup log_setup(std::uint8_t verbose, bool mcp, const Environment& env, bool err_is_terminal, bool hosted = false);

// Installs the process-wide logger on standard error, once. False when a
// logger was installed already.
bool init_tracing(std::uint8_t verbose, bool mcp, bool hosted, const Environment& env, bool err_is_terminal);

}  // namespace orvane::cli
