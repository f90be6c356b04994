#include "cli/commands/completions/completions.h"

#include <ostream>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/context.h"

namespace orvane::commands::completions {

Status run(const cli::CompletionsArgs& args, cli::Context& ctx) {
  ctx.out << grammar::completion_script(args.shell, cli::orvane_command(), "orvane");
  ctx.out.flush();
  return {};
}

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Print shell completions for the given shell");
  cmd.arg(grammar::Arg("shell")
              .value_name("SHELL")
              .required()
              .values(grammar::shell_values())
              .help("Shell to generate completions for"));
  return cmd;
}

Result<Family::Args> Family::from_matches(const grammar::Matches& matches) {
  ORVANE_TRY_ASSIGN(std::string word, matches.get_required("shell"));
  auto shell = grammar::shell_from_name(word);
  if (!shell) return fail(fmt::format("invalid value '{}' for 'shell'", word));
  return Args{*shell};
}

Status Family::run(Args args, const std::optional<std::filesystem::path>&, const std::optional<std::string>&,
                   cli::Context& ctx) {
  return completions::run(args, ctx);
}

}  // namespace orvane::commands::completions
