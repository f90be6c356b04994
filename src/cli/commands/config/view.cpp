#include <ostream>

#include "base/secret.h"
#include "cli/commands/config/config.h"
#include "cli/context.h"

namespace orvane::commands::config_cmd {

Status view(const config::Config& config, cli::Context& ctx) {
  auto text = config.to_yaml();
  if (!text) return fail(std::move(text).error().context("serialize config"));
  Secret shown(std::move(*text));
  ctx.out << shown.expose();
  return {};
}

}  // namespace orvane::commands::config_cmd
