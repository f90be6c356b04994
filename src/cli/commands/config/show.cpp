/*
 * Prints the active settings in readable form while keeping credentials out of the output: the
 * token goes through mask_token and the URL through redact_userinfo.
 */
#include "cli/commands/config/show.h"

#include <ostream>

#include "base/text.h"
#include "base/url.h"
#include "cli/context.h"
#include "config_store/config.h"

namespace orvane::commands::config_cmd {

std::string mask_token(std::string_view token) {
  // Counts characters rather than bytes, so the cuts below never split a multi-byte character.
  const std::size_t chars = text::code_point_count(token);
  if (chars == 0) return "";
  // Four characters from each end would already reveal a token of eight. From nine on, at least
  // one stays hidden: "abcdefghi" gives "abcd...fghi".
  if (chars <= 8) return "...";
  // Byte offsets of the fifth character and of the fourth from the end.
  std::size_t head = 0;
  for (std::size_t n = 0; n < 4; ++n) head = text::next_char_end(token, head);
  std::size_t tail = token.size();
  for (std::size_t n = 0; n < 4; ++n) tail = text::previous_char_start(token, tail);
  return std::string(token.substr(0, head)) + "..." + std::string(token.substr(tail));
}

namespace show {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name)).about("Print config with the token masked").record<cli::ConfigShowArgs>();
}

Status Subcommand::run(Args, const config::ActiveConfig& active, cli::Context& ctx) {
  const config::Config& config = active.config;
  // A URL can carry a user name and password before its host, so it is not printed raw.
  ctx.out << "YouTrack URL: " << url::redact_userinfo(config.url) << '\n'
          << "API Token: " << mask_token(config.token.expose()) << '\n'
          << "Default Board: " << config.board_name << '\n'
          << "Default Sprint: " << config.default_sprint << '\n';
  return {};
}

}  // namespace show

}  // namespace orvane::commands::config_cmd
