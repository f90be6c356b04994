#include <ostream>

#include "cli/commands/config/config.h"
#include "cli/context.h"

namespace orvane::commands::config_cmd {

// Reads neither the quiet nor the dry-run flag: the change is always saved and reported.
Status set(const cli::ConfigSetArgs& args, config::Config& config, const config::ConfigSource& source,
           cli::Context& ctx) {
  ORVANE_TRY(config.set_value(args.key, args.value));
  ORVANE_TRY(config.save_to(source, ctx.store_environment()));
  ctx.out << "Set " << args.key << " in " << source.label() << '\n';
  return {};
}

}  // namespace orvane::commands::config_cmd
