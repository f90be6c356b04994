/*
 * Creates a project in two steps: a plan is worked out from the arguments, then sent. A dry run
 * stops between the two and shows the plan's endpoint, body and resolved leader and template, so
 * both paths describe the same request. Errors from either step carry the same "create project
 * KEY" context.
 */
#include "cli/commands/project/create.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/projects.h"

namespace orvane::commands::project::create {

using grammar::Arg;

namespace {

// The result points into `text`, so the optional must outlive it. An empty string stays present
// and is not turned into nullopt.
std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// An option whose long name is its id.
Arg text_option(std::string id, std::string value_name, std::string help) {
  // The copy has to be taken before `id` is moved into Arg on the next line.
  std::string long_name = id;
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Create a project")
      .arg(text_option("key", "KEY", "Short name (the issue id prefix, e.g. \"AUDIT\")")
               .required()
               .into(&Args::key))
      .arg(text_option("name", "NAME", "Full project name").required().into(&Args::name))
      .arg(text_option("description", "DESCRIPTION", "Project description").into(&Args::description))
      .arg(text_option("leader", "LEADER", "Login of the project leader (default: the account the token belongs to)")
               .into(&Args::leader))
      .arg(text_option("template", "TEMPLATE", "Project template to pre-populate the board and fields from")
               .into(&Args::template_name,
                     {{"kanban", cli::ProjectTemplate::Kanban}, {"scrum", cli::ProjectTemplate::Scrum}}))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string context = fmt::format("create project {}", args.key);
  std::optional<std::string_view> template_name;
  // Turns the parsed enum back into the word the API layer takes. Without --template the value
  // stays nullopt. Anything other than Scrum becomes "kanban", so a new enumerator needs its own
  // case here.
  if (args.template_name) template_name = *args.template_name == cli::ProjectTemplate::Scrum ? "scrum" : "kanban";

  // Planning comes before the dry-run check, so a planning error ends a dry run just as it ends a
  // real one. The views passed in point into `args`, which lives until run() returns.
  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_create_project(client, args.key, args.name, as_view(args.description),
                                                                   as_view(args.leader), template_name),
                                          context));
  if (ctx.dry_run()) {
    json::Json resolved = json::Json::object();
    resolved["leader"] = plan.leader_login;
    resolved["leader_id"] = plan.leader_id;
    // The key is present even without a template, with JSON null as its value, so readers of the
    // output find the same three keys each time.
    resolved["template"] = plan.template_name ? json::Json(*plan.template_name) : json::Json(nullptr);
    return emit_dry_run_mutation_with(args.json, "create", plan.short_name, plan.endpoint(), plan.body(), resolved,
                                      ctx);
  }

  ORVANE_TRY_ASSIGN(auto created, in_context(api::create_project(client, plan), context));
  // JSON output is chosen before quiet is looked at, so quiet does not suppress it here.
  if (args.json) {
    print_json(ctx, record::to_value(created));
    return {};
  }
  // Quiet drops only this sentence; the table below is still passed to print_table.
  if (!ctx.quiet()) ctx.out << fmt::format("Created project {} ({}).\n", created.shortName, created.id);
  print_table(ctx, projects_table({created}));
  return {};
}

}  // namespace orvane::commands::project::create
