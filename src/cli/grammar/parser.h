// Matching a command line against a grammar.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/grammar/command.h"
#include "cli/grammar/help.h"
#include "cli/grammar/matches.h"

namespace orvane::grammar {

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

struct ParseSettings {
  EnvLookup env;  // environment fallbacks; none when empty
  Look out;       // help and version, on standard output
  Look err;       // usage errors, on standard error
};

// The parse ended the process's work: help or version (status 0, standard
// output) or a usage error (status 2, standard error).
struct ParseExit {
  int status = 0;
  bool to_stdout = false;
  std::string text;
};

// Matches `args` (without the program name) against `root`.
std::expected<Matches, ParseExit> parse(const Command& root, std::span<const std::string> args,
                                        const ParseSettings& settings);

// A usage error for a failure found after parsing (turning matches into a
// record), reported like the parser's own.
ParseExit usage_error(const Command& root, std::string_view message, const ParseSettings& settings);

}  // namespace orvane::grammar
