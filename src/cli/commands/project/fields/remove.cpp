#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/project/project.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/project_fields.h"

namespace orvane::commands::project::fields {

Result<bool> confirmed(const cli::ProjectFieldsRemoveArgs& args, cli::Context& ctx) {
  if (args.yes) return true;
  if (args.json) return fail("`project fields remove --json` requires --yes: there is nobody to prompt");
  return cli::confirm(ctx, fmt::format("Detach field {} from {}? [y/N] ", args.field, args.short_name));
}

Status remove(const cli::ProjectFieldsRemoveArgs& args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string context = fmt::format("detach field '{}' from {}", args.field, args.short_name);
  if (ctx.dry_run()) {
    ORVANE_TRY_ASSIGN(auto resolved,
                      in_context(api::resolve_project_custom_field(client, args.short_name, args.field), context));
    return emit_dry_run_mutation_with(args.json, "fields-remove", args.short_name,
                                      api::detach_field_endpoint(args.short_name, resolved.field.id), nullptr,
                                      std::nullopt, ctx);
  }

  // confirm() has printed "Aborted." on a refusal.
  ORVANE_TRY_ASSIGN(bool go_on, confirmed(args, ctx));
  if (!go_on) return {};

  ORVANE_TRY_ASSIGN(auto removed,
                    in_context(api::detach_project_custom_field(client, args.short_name, args.field), context));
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

}  // namespace orvane::commands::project::fields
