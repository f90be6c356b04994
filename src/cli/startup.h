// The process's spine: parse the command line, set up logging and the two
// global switches, run one command, and turn its result into the error
// report and the exit status.
#pragma once

#include <expected>
#include <iosfwd>
#include <span>
#include <string>
#include <variant>

#include "base/error.h"
#include "cli/cli.h"
#include "cli/context.h"
#include "cli/grammar/parser.h"

namespace orvane::cli {

// The parse of `args` (without the program name) into a Cli. Help, version
// and usage errors come back as the text to write and the status to end with.
std::expected<Cli, grammar::ParseExit> parse_command_line(std::span<const std::string> args, const Context& ctx);

struct StartupOptions {
  // Off in tests that run many command lines in one process.
  bool install_logging = true;
};

// An exit status fixed before any command ran (its output already written),
// or the command's result, to be reported once the runtime has stopped.
using TaskOutcome = std::variant<int, Status>;

TaskOutcome main_task(std::span<const std::string> args, Context& ctx, const StartupOptions& options = {});

// "Error: " and the message, then, when there are causes, a blank line,
// "Caused by:" and the causes: one indented by four blanks, several
// numbered in a five-wide field. Ends with a newline.
std::string error_report(const Error& error);

// Writes the report of a failed command to `err`; the exit status.
int finish(TaskOutcome outcome, std::ostream& err);

// main_task then finish, for running the whole program in process.
int run(std::span<const std::string> args, Context& ctx, const StartupOptions& options = {});

}  // namespace orvane::cli
