/*
 * Defines the `fields` level, which either lists a project's fields itself or passes control to a
 * sub-command. The bare form is turned into arguments for the `list` sub-command, so both
 * spellings share one implementation.
 */
#include "cli/commands/project/fields/fields.h"

#include <utility>

#include "cli/commands/project/fields/shared.h"
#include "cli/commands/shared_args.h"

namespace orvane::commands::project::fields {

using grammar::Arg;

grammar::Command Subcommand::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("List and manage the custom fields attached to a project");
  cmd.arg(Arg("short_name")
              .value_name("SHORT_NAME")
              .help("Project short name (e.g. \"ABC\"). Same as `project fields list <SHORT_NAME>`")
              .into(&Args::short_name));
  cmd.arg(json_flag(kTableJson).into(&Args::json));
  add_subcommands(cmd, Subcommands{});
  // `project fields ABC` lists, like `project fields list ABC`; the two forms do not mix.
  cmd.args_conflict_with_subcommands();
  cmd.subcommands_into(&Args::command);
  return cmd;
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  if (!args.command) {
    // The parser cannot mark the name as required, because `fields add` and its siblings leave
    // this one unset. The check is therefore made here, once it is known that no sub-command was
    // given.
    if (!args.short_name) return fail("a project short name is required (see `orvane project fields --help`)");
    return list::Subcommand::run(cli::ProjectFieldsListArgs{*args.short_name, args.json}, config, ctx);
  }
  return run_selected(Subcommands{}, std::move(*args.command), config, ctx);
}

}  // namespace orvane::commands::project::fields
