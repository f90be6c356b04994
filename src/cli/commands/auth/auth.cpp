#include "cli/commands/auth/auth.h"

#include <fmt/format.h>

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
                              .help("Base URL of the YouTrack instance (e.g. https://example.youtrack.cloud)")));
  cmd.subcommand(grammar::Command("list")
                     .about("List configured instances, marking the default")
                     .arg(Arg("json").long_name("json").flag().help("Emit JSON instead of a table")));
  cmd.subcommand(grammar::Command("use")
                     .about("Switch the default instance (rewrites config.yml)")
                     .arg(Arg("name").value_name("NAME").required()));
  cmd.subcommand(grammar::Command("logout")
                     .about("Remove a configured instance (deletes its config-<name>.yml)")
                     .arg(Arg("name").value_name("NAME").help("Instance name to remove (defaults to the active one)"))
                     .arg(Arg("force").long_name("force").flag().help("Allow removing the default instance")));
  cmd.subcommand(
      grammar::Command("verify")
          .about("Verify the active token by GET /api/users/me (prints the authenticated user)")
          .arg(Arg("json").long_name("json").flag().help("Emit JSON instead of a one-line confirmation")));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Authenticate against a YouTrack instance");
  return cmd;
}

Result<Family::Args> Family::from_matches(const grammar::Matches& matches) {
  const grammar::Matches* sub = matches.subcommand();
  const std::string& which = matches.subcommand_name();
  if (sub == nullptr) return fail(grammar::missing_subcommand_error());
  if (which == "login") {
    cli::AuthLoginArgs args;
    ORVANE_TRY_ASSIGN(args.base_url, sub->get_required("base_url"));
    return args;
  }
  if (which == "list") {
    ORVANE_TRY_ASSIGN(bool json, sub->get_flag("json"));
    return cli::AuthListArgs{json};
  }
  if (which == "use") {
    cli::AuthUseArgs args;
    ORVANE_TRY_ASSIGN(args.name, sub->get_required("name"));
    return args;
  }
  if (which == "logout") {
    cli::AuthLogoutArgs args;
    ORVANE_TRY_ASSIGN(args.name, sub->get_one("name"));
    ORVANE_TRY_ASSIGN(args.force, sub->get_flag("force"));
    return args;
  }
  if (which == "verify") {
    ORVANE_TRY_ASSIGN(bool json, sub->get_flag("json"));
    return cli::AuthVerifyArgs{json};
  }
  return fail(grammar::missing_subcommand_error());
}

Status Family::run(Args args, const ConfigPath& config, const InstanceName& instance, cli::Context& ctx) {
  return std::visit(
      [&](const auto& a) -> Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cli::AuthLoginArgs>) {
          return login(a, config, instance, ctx);
        } else if constexpr (std::is_same_v<A, cli::AuthListArgs>) {
          return list(a, ctx);
        } else if constexpr (std::is_same_v<A, cli::AuthUseArgs>) {
          return use(a, ctx);
        } else if constexpr (std::is_same_v<A, cli::AuthLogoutArgs>) {
          return logout(a, ctx);
        } else {
          return verify(a, config, instance, ctx);
        }
      },
      args);
}

std::string display_name(std::string_view login, const std::optional<std::string>& full_name) {
  if (full_name && !full_name->empty()) return fmt::format("{} ({})", login, *full_name);
  return std::string(login);
}

}  // namespace orvane::commands::auth
