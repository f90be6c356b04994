#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/project.h"
#include "cli/context.h"
#include "client/api/project_fields.h"

namespace orvane::commands::project::fields {

namespace {

json::Json resolved_of(const api::AttachFieldPlan& plan) {
  json::Json out = json::Json::object();
  out["field"] = plan.field_name;
  out["field_id"] = plan.field_id;
  out["value_type"] = plan.field_value_type;
  out["bundle"] = plan.bundle_name;
  out["bundle_id"] = plan.bundle_id;
  if (plan.create_type) {
    json::Json prototype = json::Json::object();
    prototype["endpoint"] = "POST /api/admin/customFieldSettings/customFields";
    prototype["name"] = plan.field_name;
    prototype["fieldType"] = json::Json{{"id", *plan.create_type}};
    out["create_prototype"] = std::move(prototype);
  }
  return out;
}

}  // namespace

Status add(const cli::ProjectFieldsAddArgs& args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string context = fmt::format("attach field '{}' to {}", args.field, args.short_name);
  std::optional<std::string_view> bundle, create_type;
  if (args.bundle) bundle = *args.bundle;
  if (args.create_type) create_type = *args.create_type;

  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_attach_project_custom_field(client, args.short_name, args.field,
                                                                                bundle, create_type,
                                                                                args.empty_allowed),
                                          context));
  if (ctx.dry_run())
    return emit_dry_run_mutation_with(args.json, "fields-add", args.short_name, plan.endpoint(), plan.body(),
                                      resolved_of(plan), ctx);

  ORVANE_TRY_ASSIGN(auto attached, in_context(api::attach_project_custom_field(client, plan), context));
  if (args.json) {
    print_json(ctx, record::to_value(attached));
    return {};
  }
  if (ctx.quiet()) return {};
  if (attached.bundleName.empty()) {
    ctx.out << fmt::format("Attached field {} to {}.\n", attached.name, args.short_name);
  } else {
    ctx.out << fmt::format("Attached field {} to {} with bundle {} ({}).\n", attached.name, args.short_name,
                           attached.bundleName, attached.bundleId);
  }
  return {};
}

}  // namespace orvane::commands::project::fields
