/*
 * Serializes the active configuration to YAML and prints it unmasked, or reports why serialization
 * failed.
 */
#include "cli/commands/config/view.h"

#include <ostream>

#include "base/secret.h"
#include "cli/context.h"
#include "config_store/config.h"

namespace orvane::commands::config_cmd::view {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name)).about("Print raw config (token visible)").record<cli::ConfigViewArgs>();
}

Status Subcommand::run(Args, const config::ActiveConfig& active, cli::Context& ctx) {
  auto text = active.config.to_yaml();
  if (!text) return fail(std::move(text).error().context("serialize config"));
  // The text includes the token, so a Secret holds it until the function returns.
  Secret shown(std::move(*text));
  // No newline is added; the output ends as the YAML does.
  ctx.out << shown.expose();
  return {};
}

}  // namespace orvane::commands::config_cmd::view
