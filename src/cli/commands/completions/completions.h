// `completions SHELL`: the completion script of the whole grammar.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "cli/grammar/completion.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct Context;

struct CompletionsArgs {
  grammar::Shell shell = grammar::Shell::Bash;
};

}  // namespace orvane::cli

namespace orvane::commands::completions {

struct Family {
  using Args = cli::CompletionsArgs;
  static constexpr std::string_view name = "completions";
  static grammar::Command command();
  // Writes the script for the chosen shell, for the program name "orvane", to
  // standard output. Reads no configuration.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::completions
