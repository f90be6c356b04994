/*
 * Builds an issue's web address from the configured base URL, optionally passes it to the desktop
 * launcher, and prints it. Family::run only loads the active configuration; the free run() does
 * the rest from the configuration it is given. What is printed or put in an error goes through
 * redact_userinfo first, while the launcher receives the address as built.
 */
#include "cli/commands/open/open.h"

#include <spawn.h>

#include <fmt/format.h>

#include <cstring>
#include <ostream>

#include "base/url.h"
#include "cli/context.h"

extern char** environ;

namespace orvane::commands::open {

Result<std::string> issue_url(std::string_view base_url, std::string_view issue_id) {
  if (base_url.empty()) return fail("url not set; run 'orvane auth login --base-url <url>'");
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  // Base "host/yt//" with id "AB-1" gives "host/yt/issue/AB-1".
  return fmt::format("{}/issue/{}", base_url, issue_id);
}

Status spawn_browser(const std::string& url) {
  std::string program = "xdg-open";
  // posix_spawnp takes pointers to non-const char, so the arguments are copied into local strings
  // whose data() is writable.
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself instead of reporting it through errno, hence
  // strerror(rc).
  if (rc != 0) return fail(Error(std::strerror(rc)).context(fmt::format("spawn start {}", url::redact_userinfo(url))));
  // Not waited for: the launcher hands the URL to the browser and ends on its own.
  return {};
}

Status run(const cli::OpenArgs& args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string url, issue_url(config.url, args.issue_id));
  // A launch that fails returns here, so the address is then not printed.
  if (args.browser) ORVANE_TRY(spawn_browser(url));
  ctx.out << url::redact_userinfo(url) << '\n';
  return {};
}

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Print (or open in a browser) the YouTrack URL for an issue");
  cmd.arg(grammar::Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::OpenArgs::issue_id));
  cmd.arg(grammar::Arg("browser")
              .long_name("browser")
              .flag()
              .help("Launch the platform's default browser instead of just printing the URL")
              .into(&cli::OpenArgs::browser));
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  return open::run(args, active.config, ctx);
}

}  // namespace orvane::commands::open
