/*
 * Groups the attachment sub-commands; the same Subcommands list builds the grammar and selects
 * what runs, so an entry added there reaches both.
 */
#include "cli/commands/issue/attachment.h"

#include <utility>

namespace orvane::commands::issue::attachment {

grammar::Command Subcommand::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Manage attachments on an issue");
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  return run_selected(Subcommands{}, std::move(args), config, ctx);
}

}  // namespace orvane::commands::issue::attachment
