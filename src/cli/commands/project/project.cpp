#include "cli/commands/project/project.h"

#include <type_traits>

#include "cli/commands/shared_args.h"
#include "cli/context.h"

namespace orvane::commands::project {

using grammar::Arg;

namespace {

Arg text_option(std::string id, std::string value_name, std::string help) {
  std::string long_name = id;
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Inspect YouTrack projects");
  cmd.subcommand(grammar::Command("list")
                     .about("List all projects (short name + id)")
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::ProjectListArgs::json)));
  cmd.subcommand(grammar::Command("show")
                     .about("Show project metadata by short name")
                     .arg(short_name_positional().into(&cli::ProjectShowArgs::short_name))
                     .arg(json_flag("Emit JSON instead of a key-value listing").into(&cli::ProjectShowArgs::json)));
  cmd.subcommand(
      grammar::Command("create")
          .about("Create a project")
          .arg(text_option("key", "KEY", "Short name (the issue id prefix, e.g. \"AUDIT\")")
                   .required()
                   .into(&cli::ProjectCreateArgs::key))
          .arg(text_option("name", "NAME", "Full project name").required().into(&cli::ProjectCreateArgs::name))
          .arg(text_option("description", "DESCRIPTION", "Project description")
                   .into(&cli::ProjectCreateArgs::description))
          .arg(
              text_option("leader", "LEADER", "Login of the project leader (default: the account the token belongs to)")
                  .into(&cli::ProjectCreateArgs::leader))
          .arg(text_option("template", "TEMPLATE", "Project template to pre-populate the board and fields from")
                   .into(&cli::ProjectCreateArgs::template_name,
                         {{"kanban", cli::ProjectTemplate::Kanban}, {"scrum", cli::ProjectTemplate::Scrum}}))
          .arg(json_flag("Emit JSON instead of a table").into(&cli::ProjectCreateArgs::json)));
  cmd.subcommand(
      grammar::Command("delete")
          .about("Delete a project and everything in it")
          .arg(short_name_positional().into(&cli::ProjectDeleteArgs::short_name))
          .arg(Arg("yes")
                   .long_name("yes")
                   .flag()
                   .help("Skip the confirmation prompt")
                   .into(&cli::ProjectDeleteArgs::yes))
          .arg(json_flag("Emit JSON instead of a one-line confirmation").into(&cli::ProjectDeleteArgs::json)));
  cmd.subcommand(grammar::Command("states")
                     .about("List the valid State values for a project")
                     .arg(short_name_positional().into(&cli::ProjectStatesArgs::short_name))
                     .arg(json_flag("Emit JSON instead of a list").into(&cli::ProjectStatesArgs::json)));
  cmd.subcommand(fields::command());
  cmd.subcommand(vcs_command());
  cmd.subcommand(team::command());
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status Family::run(Args command, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  const config::Config& cfg = active.config;
  // The fields and team groups build their clients themselves.
  auto with_client = [&](auto&& body) -> Status {
    ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(cfg));
    return body(client);
  };
  return std::visit(
      [&](const auto& args) -> Status {
        using A = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<A, cli::ProjectFieldsArgs>) {
          return fields::run(args, cfg, ctx);
        } else if constexpr (std::is_same_v<A, cli::ProjectTeamCommands>) {
          return team::run(args, cfg, ctx);
        } else {
          return with_client([&](const client::Client& client) -> Status {
            if constexpr (std::is_same_v<A, cli::ProjectListArgs>) {
              return list(args, client, ctx);
            } else if constexpr (std::is_same_v<A, cli::ProjectShowArgs>) {
              return show(args, client, ctx);
            } else if constexpr (std::is_same_v<A, cli::ProjectCreateArgs>) {
              return create(args, client, ctx);
            } else if constexpr (std::is_same_v<A, cli::ProjectDeleteArgs>) {
              return remove(args, client, ctx);
            } else if constexpr (std::is_same_v<A, cli::ProjectStatesArgs>) {
              return states(args, client, ctx);
            } else {
              static_assert(std::is_same_v<A, cli::ProjectVcsCommands>);
              return vcs_run(args, client, ctx);
            }
          });
        }
      },
      command);
}

}  // namespace orvane::commands::project
