#include "cli/commands/tag/tag.h"

#include "cli/commands/shared_args.h"

namespace orvane::commands::tag {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("list")
                     .about("List every tag defined on the instance")
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::TagListArgs::json)));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Inspect the instance-wide issue tags");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  return list(std::get<cli::TagListArgs>(args), connection.client, ctx);
}

}  // namespace orvane::commands::tag
