/*
 * Prints a completion script for the shell named on the command line, generated from the complete
 * grammar that the context supplies.
 */
#include "cli/commands/completions/completions.h"

#include <ostream>

#include <fmt/format.h>

#include "cli/context.h"

namespace orvane::commands::completions {

Status Family::run(Args args, cli::Context& ctx) {
  // The grammar arrives as a callable that may be null. Testing it first turns a missing one into
  // a reported error before the call below.
  if (ctx.grammar == nullptr) return orvane::fail("no grammar was handed to the completions command");
  ctx.out << grammar::completion_script(args.shell, ctx.grammar(), "orvane");
  ctx.out.flush();
  return {};
}

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Print shell completions for the given shell");
  cmd.arg(grammar::Arg("shell")
              .value_name("SHELL")
              .required()
              .help("Shell to generate completions for")
              .into(&Args::shell, grammar::shell_choices()));
  return cmd;
}

}  // namespace orvane::commands::completions
