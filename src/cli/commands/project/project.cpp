#include "cli/commands/project/project.h"

#include <type_traits>

namespace orvane::commands::project {

using grammar::Arg;

namespace {

Arg json_flag(std::string help) { return Arg("json").long_name("json").flag().help(std::move(help)); }
Arg short_name_positional() { return Arg("short_name").value_name("SHORT_NAME").required(); }
Arg text_option(std::string id, std::string value_name, std::string help) {
  std::string long_name = id;
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

Result<cli::ProjectCreateArgs> create_from_matches(const grammar::Matches& m) {
  cli::ProjectCreateArgs args;
  ORVANE_TRY_ASSIGN(args.key, m.get_required("key"));
  ORVANE_TRY_ASSIGN(args.name, m.get_required("name"));
  ORVANE_TRY_ASSIGN(args.description, m.get_one("description"));
  ORVANE_TRY_ASSIGN(args.leader, m.get_one("leader"));
  ORVANE_TRY_ASSIGN(auto template_name, m.get_one("template"));
  if (template_name) {
    args.template_name = *template_name == "scrum" ? cli::ProjectTemplate::Scrum : cli::ProjectTemplate::Kanban;
  }
  ORVANE_TRY_ASSIGN(args.json, m.get_flag("json"));
  return args;
}

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Inspect YouTrack projects");
  cmd.subcommand(grammar::Command("list")
                     .about("List all projects (short name + id)")
                     .arg(json_flag("Emit JSON instead of a table")));
  cmd.subcommand(grammar::Command("show")
                     .about("Show project metadata by short name")
                     .arg(short_name_positional())
                     .arg(json_flag("Emit JSON instead of a key-value listing")));
  cmd.subcommand(grammar::Command("create")
                     .about("Create a project")
                     .arg(text_option("key", "KEY", "Short name (the issue id prefix, e.g. \"AUDIT\")").required())
                     .arg(text_option("name", "NAME", "Full project name").required())
                     .arg(text_option("description", "DESCRIPTION", "Project description"))
                     .arg(text_option("leader", "LEADER",
                                      "Login of the project leader (default: the account the token belongs to)"))
                     .arg(text_option("template", "TEMPLATE", "Project template to pre-populate the board and fields from")
                              .values({{"kanban", ""}, {"scrum", ""}}))
                     .arg(json_flag("Emit JSON instead of a table")));
  cmd.subcommand(grammar::Command("delete")
                     .about("Delete a project and everything in it")
                     .arg(short_name_positional())
                     .arg(Arg("yes").long_name("yes").flag().help("Skip the confirmation prompt"))
                     .arg(json_flag("Emit JSON instead of a one-line confirmation")));
  cmd.subcommand(grammar::Command("states")
                     .about("List the valid State values for a project")
                     .arg(short_name_positional())
                     .arg(json_flag("Emit JSON instead of a list")));
  cmd.subcommand(fields::command());
  cmd.subcommand(vcs_command());
  cmd.subcommand(team::command());
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Result<Family::Args> Family::from_matches(const grammar::Matches& matches) {
  const grammar::Matches* sub = matches.subcommand();
  if (sub == nullptr) return fail(grammar::missing_subcommand_error());
  const std::string& which = matches.subcommand_name();
  if (which == "list") {
    cli::ProjectListArgs args;
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "show") {
    cli::ProjectShowArgs args;
    ORVANE_TRY_ASSIGN(args.short_name, sub->get_required("short_name"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "create") {
    ORVANE_TRY_ASSIGN(auto args, create_from_matches(*sub));
    return args;
  }
  if (which == "delete") {
    cli::ProjectDeleteArgs args;
    ORVANE_TRY_ASSIGN(args.short_name, sub->get_required("short_name"));
    ORVANE_TRY_ASSIGN(args.yes, sub->get_flag("yes"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "states") {
    cli::ProjectStatesArgs args;
    ORVANE_TRY_ASSIGN(args.short_name, sub->get_required("short_name"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "fields") {
    ORVANE_TRY_ASSIGN(auto args, fields::from_matches(*sub));
    return args;
  }
  if (which == "vcs") {
    ORVANE_TRY_ASSIGN(auto args, vcs_from_matches(*sub));
    return args;
  }
  if (which == "team") {
    ORVANE_TRY_ASSIGN(auto args, team::from_matches(*sub));
    return args;
  }
  return fail(grammar::missing_subcommand_error());
}

Status run(cli::ProjectCommands command, const ConfigPath& config, const InstanceName& instance, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, load_config(config, instance));
  const config::Config& cfg = active.config;
  // The fields and team groups build their clients themselves.
  auto with_client = [&](auto&& body) -> Status {
    ORVANE_TRY_ASSIGN(client::Client client, client::Client::from_config(cfg));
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

Status Family::run(Args args, const ConfigPath& config, const InstanceName& instance, cli::Context& ctx) {
  return project::run(std::move(args), config, instance, ctx);
}

}  // namespace orvane::commands::project
