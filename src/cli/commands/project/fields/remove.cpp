/*
 * Detaches a custom field from a project after a confirmation. A dry run resolves the field and
 * shows the request without asking. A real run asks first, then detaches the field by name and
 * reports the name and id that the API returned.
 */
#include "cli/commands/project/fields/remove.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/project/fields/shared.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/project_fields.h"

namespace orvane::commands::project::fields::remove {

using grammar::Arg;

namespace {

// The order of the tests matters: --yes settles the question even together with --json, --json
// without it is an error, and only then is the user asked. An error differs from a plain false,
// which means the user declined.
Result<bool> confirmed(const cli::ProjectFieldsRemoveArgs& args, cli::Context& ctx) {
  if (args.yes) return true;
  if (args.json) return fail("`project fields remove --json` requires --yes: there is nobody to prompt");
  return cli::confirm(ctx, fmt::format("Detach field {} from {}? [y/N] ", args.field, args.short_name));
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Detach a custom field from a project")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(text_option("field", "field", "FIELD", "Name of the attached field to detach").required().into(&Args::field))
      .arg(Arg("yes").long_name("yes").flag().help("Skip the confirmation prompt").into(&Args::yes))
      .arg(json_flag(kConfirmationJson).into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string context = fmt::format("detach field '{}' from {}", args.field, args.short_name);
  if (ctx.dry_run()) {
    // The endpoint needs the id of the field as attached to this project, while the user gives a
    // name, so the dry run has to resolve it. A name that cannot be resolved fails here with the
    // "detach field" context.
    ORVANE_TRY_ASSIGN(auto resolved,
                      in_context(api::resolve_project_custom_field(client, args.short_name, args.field), context));
    // Detaching sends no body: the nullptr turns into JSON null, and the text form then omits the
    // payload line.
    return emit_dry_run_mutation_with(args.json, "fields-remove", args.short_name,
                                      api::detach_field_endpoint(args.short_name, resolved.field.id), nullptr,
                                      std::nullopt, ctx);
  }

  // confirm() has printed "Aborted." on a refusal.
  ORVANE_TRY_ASSIGN(bool go_on, confirmed(args, ctx));
  // Declining counts as a normal end, so the command returns success without calling the API to
  // detach.
  if (!go_on) return {};

  ORVANE_TRY_ASSIGN(auto removed,
                    in_context(api::detach_project_custom_field(client, args.short_name, args.field), context));
  // The same outcome is given in two forms, an object for --json and a sentence otherwise.
  // "dry_run" is fixed to false because the dry-run path has already returned.
  ctx.report(args.json,
             {{"project", args.short_name},
              {"action", "fields-remove"},
              {"field", removed.name},
              {"id", removed.id},
              {"dry_run", false},
              {"ok", true}},
             fmt::format("Detached field {} from {}.", removed.name, args.short_name));
  return {};
}

}  // namespace orvane::commands::project::fields::remove
