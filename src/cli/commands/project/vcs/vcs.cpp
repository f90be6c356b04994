#include "cli/commands/project/vcs/vcs.h"

#include <type_traits>

#include "cli/commands/shared_args.h"

namespace orvane::commands::project {

using grammar::Arg;

namespace {

constexpr std::string_view kIdHelp = "Server-side processor id (from `vcs list`)";
constexpr std::string_view kConfirmationJson = "Emit JSON instead of a one-line confirmation";

Arg id_positional() { return Arg("id").value_name("ID").required().help(std::string(kIdHelp)); }
Arg text_option(std::string id, std::string long_name, std::string value_name, std::string help) {
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

}  // namespace

grammar::Command vcs_command() {
  grammar::Command cmd("vcs");
  cmd.about("Manage the VCS integration processors configured on a project");
  cmd.subcommand(grammar::Command("list")
                     .about("List VCS processors (id, server, path, enabled, type)")
                     .arg(short_name_positional().into(&cli::ProjectVcsListArgs::short_name))
                     .arg(Arg("enabled_only")
                              .long_name("enabled-only")
                              .flag()
                              .help("Hide disabled processors (default: show all)")
                              .into(&cli::ProjectVcsListArgs::enabled_only))
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::ProjectVcsListArgs::json)));
  cmd.subcommand(grammar::Command("show")
                     .about("Show every setting of one processor by id")
                     .arg(short_name_positional().into(&cli::ProjectVcsShowArgs::short_name))
                     .arg(id_positional().into(&cli::ProjectVcsShowArgs::id))
                     .arg(json_flag("Emit JSON instead of a key-value listing").into(&cli::ProjectVcsShowArgs::json)));
  cmd.subcommand(grammar::Command("add")
                     .about("Add a Gitea/Forgejo processor referencing an existing VCS server")
                     .arg(short_name_positional().into(&cli::ProjectVcsAddArgs::short_name))
                     .arg(text_option("server", "server", "SERVER", "URL of an existing globally-configured VCS server")
                              .required()
                              .into(&cli::ProjectVcsAddArgs::server))
                     .arg(text_option("path", "path", "PATH", "Repository path (e.g. owner/repo)")
                              .required()
                              .into(&cli::ProjectVcsAddArgs::path))
                     .arg(text_option("branch_spec", "branch-spec", "BRANCH_SPEC",
                                      "Branch specification (e.g. \"+:refs/heads/*\")")
                              .into(&cli::ProjectVcsAddArgs::branch_spec))
                     .arg(Arg("disabled")
                              .long_name("disabled")
                              .flag()
                              .help("Create the processor disabled (default: enabled)")
                              .into(&cli::ProjectVcsAddArgs::disabled))
                     .arg(json_flag(kConfirmationJson).into(&cli::ProjectVcsAddArgs::json)));
  cmd.subcommand(
      grammar::Command("update")
          .about("Update a processor's enabled / path / branch spec")
          .arg(short_name_positional().into(&cli::ProjectVcsUpdateArgs::short_name))
          .arg(id_positional().into(&cli::ProjectVcsUpdateArgs::id))
          .arg(text_option("enabled", "enabled", "ENABLED", "Toggle whether the processor is enabled")
                   .boolean()
                   .into(&cli::ProjectVcsUpdateArgs::enabled))
          .arg(text_option("path", "path", "PATH", "New repository path").into(&cli::ProjectVcsUpdateArgs::path))
          .arg(text_option("branch_spec", "branch-spec", "BRANCH_SPEC", "New branch specification")
                   .into(&cli::ProjectVcsUpdateArgs::branch_spec))
          .arg(json_flag(kConfirmationJson).into(&cli::ProjectVcsUpdateArgs::json)));
  cmd.subcommand(grammar::Command("delete")
                     .about("Delete a processor by id")
                     .arg(short_name_positional().into(&cli::ProjectVcsDeleteArgs::short_name))
                     .arg(id_positional().into(&cli::ProjectVcsDeleteArgs::id))
                     .arg(json_flag(kConfirmationJson).into(&cli::ProjectVcsDeleteArgs::json)));
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status vcs_run(const cli::ProjectVcsCommands& command, const client::Client& client, cli::Context& ctx) {
  return std::visit(
      [&](const auto& args) -> Status {
        using A = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<A, cli::ProjectVcsListArgs>) {
          return vcs_list(args, client, ctx);
        } else if constexpr (std::is_same_v<A, cli::ProjectVcsShowArgs>) {
          return vcs_show(args, client, ctx);
        } else if constexpr (std::is_same_v<A, cli::ProjectVcsAddArgs>) {
          return vcs_add(args, client, ctx);
        } else if constexpr (std::is_same_v<A, cli::ProjectVcsUpdateArgs>) {
          return vcs_update(args, client, ctx);
        } else {
          return vcs_delete(args, client, ctx);
        }
      },
      command);
}

std::string short_processor_type(std::string_view type) {
  for (std::string_view suffix : {"ProjectVcsChangesProcessor", "VcsChangesProcessor", "ChangesProcessor", "Processor"}) {
    if (type.size() > suffix.size() && type.ends_with(suffix)) return std::string(type.substr(0, type.size() - suffix.size()));
  }
  return std::string(type);
}

}  // namespace orvane::commands::project
