/*
 * Defines the grammar of the configuration commands and sends the parsed record to the matching
 * action. The record is a variant, and the alternative it holds selects the action. The active
 * configuration is loaded first, so a loading error stops all of them.
 */
#include "cli/commands/config/config.h"

#include "cli/context.h"

namespace orvane::commands::config_cmd {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("set")
                     .about("Set a config value (key: url, token, sprint, board)")
                     .arg(grammar::Arg("key").value_name("KEY").required().into(&cli::ConfigSetArgs::key))
                     .arg(grammar::Arg("value").value_name("VALUE").required().into(&cli::ConfigSetArgs::value)));
  // This command has no arguments to bind with into(), so record names its type directly.
  cmd.subcommand(grammar::Command("view").about("Print raw config (token visible)").record<cli::ConfigViewArgs>());
  cmd.subcommand(grammar::Command("show").about("Print config with the token masked").record<cli::ConfigShowArgs>());
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage CLI configuration");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  if (const auto* s = std::get_if<cli::ConfigSetArgs>(&args)) return set(*s, active.config, active.source, ctx);
  if (std::holds_alternative<cli::ConfigViewArgs>(args)) return view(active.config, ctx);
  // Reached for whatever alternative is left, which is the show record. A new sub-command needs
  // its own branch above, or it would end up here.
  return show(active.config, ctx);
}

}  // namespace orvane::commands::config_cmd
