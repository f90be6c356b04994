#include "cli/commands/user/user.h"

#include "cli/commands/shared_args.h"

namespace orvane::commands::user {

using grammar::Arg;

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("me")
                     .about("Print the user the active token authenticates as")
                     .arg(json_flag("Emit JSON instead of a one-line summary").into(&cli::UserMeArgs::json)));
  cmd.subcommand(grammar::Command("list")
                     .about("List YouTrack users (by query)")
                     .arg(Arg("query")
                              .long_name("query")
                              .value_name("QUERY")
                              .help("Optional case-insensitive substring filter on login or full name")
                              .into(&cli::UserListArgs::query))
                     .arg(Arg("top")
                              .long_name("top")
                              .value_name("TOP")
                              .u32()
                              .default_value("50")
                              .help("Maximum number of users to return")
                              .into(&cli::UserListArgs::top))
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::UserListArgs::json)));
  cmd.subcommand(grammar::Command("show")
                     .about("Show a single user by login")
                     .arg(Arg("login").value_name("LOGIN").required().into(&cli::UserShowArgs::login))
                     .arg(json_flag("Emit JSON instead of a key-value listing").into(&cli::UserShowArgs::json)));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Look up YouTrack users");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  const client::Client& client = connection.client;
  return std::visit(
      [&](const auto& a) -> Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cli::UserMeArgs>) {
          return me(a, client, ctx);
        } else if constexpr (std::is_same_v<A, cli::UserListArgs>) {
          return list(a, client, ctx);
        } else {
          return show(a, client, ctx);
        }
      },
      args);
}

}  // namespace orvane::commands::user
