/*
 * Attaches an instance-level custom field to a project by planning first and sending second. The
 * plan holds the field, its bundle and, where needed, the type of a field to create beforehand. A
 * dry run prints that plan through resolved_of() and stops; a real run hands the same plan to the
 * API and reports what came back.
 */
#include "cli/commands/project/fields/add.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/fields/shared.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/project_fields.h"

namespace orvane::commands::project::fields::add {

using grammar::Arg;

namespace {

// Puts what the plan found into JSON for the dry run: names beside ids, so the user can check
// which field and bundle were matched.
json::Json resolved_of(const api::AttachFieldPlan& plan) {
  json::Json out = json::Json::object();
  out["field"] = plan.field_name;
  out["field_id"] = plan.field_id;
  out["value_type"] = plan.field_value_type;
  out["bundle"] = plan.bundle_name;
  out["bundle_id"] = plan.bundle_id;
  // create_type is set when the plan includes creating the field first. The extra request is shown
  // under its own key, because the main endpoint and payload describe only the attachment.
  if (plan.create_type) {
    json::Json prototype = json::Json::object();
    prototype["endpoint"] = "POST /api/admin/customFieldSettings/customFields";
    prototype["name"] = plan.field_name;
    // The double braces build an object, not an array: "enum[1]" gives {"id": "enum[1]"}.
    prototype["fieldType"] = json::Json{{"id", *plan.create_type}};
    out["create_prototype"] = std::move(prototype);
  }
  return out;
}

}  // namespace

// Unlike the helper in `project create`, text_option here takes the id and the long name
// separately, since the id `create_type` and the option `--create-type` differ.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Attach an existing instance-level custom field to a project")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(text_option("field", "field", "FIELD",
                       "Name of the instance-level custom field to attach (e.g. \"AI Agent\")")
               .required()
               .into(&Args::field))
      .arg(text_option("bundle", "bundle", "BUNDLE",
                       "Bundle to back the field with, by name or id. Defaults to the bundle every other project "
                       "already attaches this field with, and errors when they differ")
               .into(&Args::bundle))
      .arg(Arg("empty_allowed")
               .long_name("empty-allowed")
               .flag()
               .help("Allow the field to be empty on an issue (default: required)")
               .into(&Args::empty_allowed))
      .arg(text_option("create_type", "create-type", "CREATE_TYPE",
                       "Create the instance-level field first when no field of that name exists, using this "
                       "YouTrack field type (e.g. \"enum[1]\", \"state[1]\", \"integer\")")
               .into(&Args::create_type))
      .arg(json_flag(kConfirmationJson).into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string context = fmt::format("attach field '{}' to {}", args.field, args.short_name);
  // These are views into `args`, which is owned by this call and stays unchanged while they are in
  // use. An option not given stays nullopt, leaving the choice of bundle to the planning step.
  std::optional<std::string_view> bundle, create_type;
  if (args.bundle) bundle = *args.bundle;
  if (args.create_type) create_type = *args.create_type;

  // Planning runs in both modes, so a problem such as projects disagreeing on the default bundle
  // is reported by a dry run as well.
  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_attach_project_custom_field(client, args.short_name, args.field,
                                                                                bundle, create_type,
                                                                                args.empty_allowed),
                                          context));
  if (ctx.dry_run())
    return emit_dry_run_mutation_with(args.json, "fields-add", args.short_name, plan.endpoint(), plan.body(),
                                      resolved_of(plan), ctx);

  // Only the plan is passed on, so the request follows what was resolved above and not the raw
  // arguments.
  ORVANE_TRY_ASSIGN(auto attached, in_context(api::attach_project_custom_field(client, plan), context));
  if (args.json) {
    print_json(ctx, record::to_value(attached));
    return {};
  }
  if (ctx.quiet()) return {};
  // An empty bundle name means there is no bundle to mention, so the shorter sentence is used and
  // empty parentheses are avoided.
  if (attached.bundleName.empty()) {
    ctx.out << fmt::format("Attached field {} to {}.\n", attached.name, args.short_name);
  } else {
    ctx.out << fmt::format("Attached field {} to {} with bundle {} ({}).\n", attached.name, args.short_name,
                           attached.bundleName, attached.bundleId);
  }
  return {};
}

}  // namespace orvane::commands::project::fields::add
