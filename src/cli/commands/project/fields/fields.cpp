#include "cli/commands/project/fields/fields.h"

#include <type_traits>

#include "cli/commands/shared_args.h"

namespace orvane::commands::project::fields {

using grammar::Arg;

namespace {

constexpr std::string_view kTableJson = "Emit JSON instead of a table";
constexpr std::string_view kConfirmationJson = "Emit JSON instead of a one-line confirmation";

Arg text_option(std::string id, std::string long_name, std::string value_name, std::string help) {
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

}  // namespace

grammar::Command command() {
  grammar::Command cmd("fields");
  cmd.about("List and manage the custom fields attached to a project");
  cmd.arg(Arg("short_name")
              .value_name("SHORT_NAME")
              .help("Project short name (e.g. \"ABC\"). Same as `project fields list <SHORT_NAME>`")
              .into(&cli::ProjectFieldsArgs::short_name));
  cmd.arg(json_flag(kTableJson).into(&cli::ProjectFieldsArgs::json));
  cmd.subcommand(grammar::Command("list")
                     .about("List the custom fields attached to a project, with their bundles")
                     .arg(short_name_positional().into(&cli::ProjectFieldsListArgs::short_name))
                     .arg(json_flag(kTableJson).into(&cli::ProjectFieldsListArgs::json)));
  cmd.subcommand(
      grammar::Command("add")
          .about("Attach an existing instance-level custom field to a project")
          .arg(short_name_positional().into(&cli::ProjectFieldsAddArgs::short_name))
          .arg(text_option("field", "field", "FIELD",
                           "Name of the instance-level custom field to attach (e.g. \"AI Agent\")")
                   .required()
                   .into(&cli::ProjectFieldsAddArgs::field))
          .arg(text_option("bundle", "bundle", "BUNDLE",
                           "Bundle to back the field with, by name or id. Defaults to the bundle every other project "
                           "already attaches this field with, and errors when they differ")
                   .into(&cli::ProjectFieldsAddArgs::bundle))
          .arg(Arg("empty_allowed")
                   .long_name("empty-allowed")
                   .flag()
                   .help("Allow the field to be empty on an issue (default: required)")
                   .into(&cli::ProjectFieldsAddArgs::empty_allowed))
          .arg(text_option("create_type", "create-type", "CREATE_TYPE",
                           "Create the instance-level field first when no field of that name exists, using this "
                           "YouTrack field type (e.g. \"enum[1]\", \"state[1]\", \"integer\")")
                   .into(&cli::ProjectFieldsAddArgs::create_type))
          .arg(json_flag(kConfirmationJson).into(&cli::ProjectFieldsAddArgs::json)));
  cmd.subcommand(grammar::Command("remove")
                     .about("Detach a custom field from a project")
                     .arg(short_name_positional().into(&cli::ProjectFieldsRemoveArgs::short_name))
                     .arg(text_option("field", "field", "FIELD", "Name of the attached field to detach")
                              .required()
                              .into(&cli::ProjectFieldsRemoveArgs::field))
                     .arg(Arg("yes")
                              .long_name("yes")
                              .flag()
                              .help("Skip the confirmation prompt")
                              .into(&cli::ProjectFieldsRemoveArgs::yes))
                     .arg(json_flag(kConfirmationJson).into(&cli::ProjectFieldsRemoveArgs::json)));
  // `project fields ABC` lists, like `project fields list ABC`; the two forms do not mix.
  cmd.args_conflict_with_subcommands();
  cmd.subcommands_into(&cli::ProjectFieldsArgs::command);
  return cmd;
}

Status run(const cli::ProjectFieldsArgs& args, const config::Config& config, cli::Context& ctx) {
  if (!args.command) {
    if (!args.short_name) return fail("a project short name is required (see `orvane project fields --help`)");
    return list(cli::ProjectFieldsListArgs{*args.short_name, args.json}, config, ctx);
  }
  return std::visit(
      [&](const auto& sub) -> Status {
        using A = std::decay_t<decltype(sub)>;
        if constexpr (std::is_same_v<A, cli::ProjectFieldsListArgs>) {
          return list(sub, config, ctx);
        } else if constexpr (std::is_same_v<A, cli::ProjectFieldsAddArgs>) {
          return add(sub, config, ctx);
        } else {
          return remove(sub, config, ctx);
        }
      },
      *args.command);
}

}  // namespace orvane::commands::project::fields
