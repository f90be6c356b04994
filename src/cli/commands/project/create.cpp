#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/project/project.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/projects.h"

namespace orvane::commands::project {

namespace {

std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

Status create(const cli::ProjectCreateArgs& args, const client::Client& client, cli::Context& ctx) {
  const std::string context = fmt::format("create project {}", args.key);
  std::optional<std::string_view> template_name;
  if (args.template_name) template_name = *args.template_name == cli::ProjectTemplate::Scrum ? "scrum" : "kanban";

  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_create_project(client, args.key, args.name, as_view(args.description),
                                                                   as_view(args.leader), template_name),
                                          context));
  if (ctx.dry_run()) {
    json::Json resolved = json::Json::object();
    resolved["leader"] = plan.leader_login;
    resolved["leader_id"] = plan.leader_id;
    resolved["template"] = plan.template_name ? json::Json(*plan.template_name) : json::Json(nullptr);
    return emit_dry_run_mutation_with(args.json, "create", plan.short_name, plan.endpoint(), plan.body(), resolved,
                                      ctx);
  }

  ORVANE_TRY_ASSIGN(auto created, in_context(api::create_project(client, plan), context));
  if (args.json) {
    print_json(ctx, record::to_value(created));
    return {};
  }
  if (!ctx.quiet()) ctx.out << fmt::format("Created project {} ({}).\n", created.shortName, created.id);
  print_table(ctx, projects_table({created}));
  return {};
}

}  // namespace orvane::commands::project
