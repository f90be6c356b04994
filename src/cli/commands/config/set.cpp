#include "cli/commands/config/set.h"

#include <ostream>

#include "cli/context.h"
#include "config_store/config.h"

namespace orvane::commands::config_cmd::set {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Set a config value (key: url, token, sprint, board)")
      .arg(grammar::Arg("key").value_name("KEY").required().into(&cli::ConfigSetArgs::key))
      .arg(grammar::Arg("value").value_name("VALUE").required().into(&cli::ConfigSetArgs::value));
}

// Reads neither the quiet nor the dry-run flag: the change is always saved and reported.
Status Subcommand::run(Args args, config::ActiveConfig& active, cli::Context& ctx) {
  ORVANE_TRY(active.config.set_value(args.key, args.value));
  ORVANE_TRY(active.config.save_to(active.source, ctx.store_environment()));
  ctx.out << "Set " << args.key << " in " << active.source.label() << '\n';
  return {};
}

}  // namespace orvane::commands::config_cmd::set
