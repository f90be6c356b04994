#include "cli/commands/auth/auth.h"

#include <fmt/format.h>

#include "cli/commands/shared_args.h"

namespace orvane::commands::auth {

using grammar::Arg;

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("login")
                     .about("Log in to a YouTrack instance and persist the credentials")
                     .arg(Arg("base_url")
                              .long_name("base-url")
                              .value_name("BASE_URL")
                              .required()
                              .help("Base URL of the YouTrack instance (e.g. https://example.youtrack.cloud)")
                              .into(&cli::AuthLoginArgs::base_url)));
  cmd.subcommand(grammar::Command("list")
                     .about("List configured instances, marking the default")
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::AuthListArgs::json)));
  cmd.subcommand(grammar::Command("use")
                     .about("Switch the default instance (rewrites config.yml)")
                     .arg(Arg("name").value_name("NAME").required().into(&cli::AuthUseArgs::name)));
  cmd.subcommand(grammar::Command("logout")
                     .about("Remove a configured instance (deletes its config-<name>.yml)")
                     .arg(Arg("name")
                              .value_name("NAME")
                              .help("Instance name to remove (defaults to the active one)")
                              .into(&cli::AuthLogoutArgs::name))
                     .arg(Arg("force")
                              .long_name("force")
                              .flag()
                              .help("Allow removing the default instance")
                              .into(&cli::AuthLogoutArgs::force)));
  cmd.subcommand(grammar::Command("verify")
                     .about("Verify the active token by GET /api/users/me (prints the authenticated user)")
                     .arg(json_flag("Emit JSON instead of a one-line confirmation").into(&cli::AuthVerifyArgs::json)));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Authenticate against a YouTrack instance");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  return std::visit(
      [&](const auto& a) -> Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cli::AuthLoginArgs>) {
          return login(a, ctx);
        } else if constexpr (std::is_same_v<A, cli::AuthListArgs>) {
          return list(a, ctx);
        } else if constexpr (std::is_same_v<A, cli::AuthUseArgs>) {
          return use(a, ctx);
        } else if constexpr (std::is_same_v<A, cli::AuthLogoutArgs>) {
          return logout(a, ctx);
        } else {
          return verify(a, ctx);
        }
      },
      args);
}

std::string display_name(std::string_view login, const std::optional<std::string>& full_name) {
  if (full_name && !full_name->empty()) return fmt::format("{} ({})", login, *full_name);
  return std::string(login);
}

}  // namespace orvane::commands::auth
