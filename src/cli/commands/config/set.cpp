#include "cli/commands/config/set.h"

#include <fmt/format.h>

#include <ostream>

#include "cli/commands/dry_run.h"
#include "cli/context.h"
#include "config_store/config.h"

namespace orvane::commands::config_cmd::set {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Set a config value (key: url, token, sprint, board)")
      .arg(grammar::Arg("key").value_name("KEY").required().into(&cli::ConfigSetArgs::key))
      .arg(grammar::Arg("value").value_name("VALUE").required().into(&cli::ConfigSetArgs::value));
}

// The change is saved and reported, --quiet or not; a dry run checks it as a
// save would, writes nothing and previews (unless quiet, like every preview).
Status Subcommand::run(Args args, config::ActiveConfig& active, cli::Context& ctx) {
  ORVANE_TRY(active.config.set_value(args.key, args.value));
  if (ctx.dry_run()) {
    ORVANE_TRY(active.config.check_savable());
    ORVANE_TRY_ASSIGN(auto path, active.source.path(ctx.store_environment()));
    if (!ctx.quiet())
      ctx.out << fmt::format("DRY-RUN: would set {} in {}\n", args.key, dry_run::config_target(active.source, path));
    return {};
  }
  ORVANE_TRY(active.config.save_to(active.source, ctx.store_environment()));
  ctx.out << "Set " << args.key << " in " << active.source.label() << '\n';
  return {};
}

}  // namespace orvane::commands::config_cmd::set
