/*
 * Changes the enabled state, path or branch specification of one VCS processor. The parsed options
 * stay optional all the way, so a field that was not given is told apart from one given a value.
 * Under dry run the call is described and nothing is sent; otherwise the API call runs and its
 * answer is reported.
 */
#include "cli/commands/project/vcs/update.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/shared.h"
#include "cli/commands/project/vcs/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/vcs.h"

namespace orvane::commands::project::vcs::update {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Update a processor's enabled / path / branch spec")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(id_positional().into(&Args::id))
      .arg(text_option("enabled", "enabled", "ENABLED", "Toggle whether the processor is enabled")
               .boolean()
               .into(&Args::enabled))
      .arg(text_option("path", "path", "PATH", "New repository path").into(&Args::path))
      .arg(text_option("branch_spec", "branch-spec", "BRANCH_SPEC", "New branch specification")
               .into(&Args::branch_spec))
      .arg(json_flag(kConfirmationJson).into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  // Returns before the API call below, so a preview changes nothing on the server.
  if (ctx.dry_run()) {
    json::Json payload = json::Json::object();
    // Presence is tested, not the value: `--enabled false` puts "enabled": false in the payload,
    // and leaving the option out adds no key.
    if (args.enabled) payload["enabled"] = *args.enabled;
    if (args.path) payload["path"] = *args.path;
    if (args.branch_spec) payload["branchSpecification"] = *args.branch_spec;
    return emit_dry_run_mutation_with(
        args.json, "vcs-update", args.short_name,
        fmt::format("POST /api/admin/projects/<{}>/plugins/vcsIntegrationSettings (processors, id={})",
                    args.short_name, args.id),
        payload, std::nullopt, ctx);
  }

  // These views borrow the strings held in args, so args must stay unmoved and alive until the API
  // call returns.
  std::optional<std::string_view> path, branch_spec;
  if (args.path) path = *args.path;
  if (args.branch_spec) branch_spec = *args.branch_spec;
  ORVANE_TRY_ASSIGN(auto updated,
                    in_context(api::update_project_vcs_processor(client, args.short_name, args.id, path, branch_spec,
                                                                 args.enabled),
                               fmt::format("update VCS processor {} for {}", args.id, args.short_name)));
  // --quiet silences the confirmation sentence but not the JSON, which is tested first.
  if (args.json) {
    print_json(ctx, record::to_value(updated));
  } else if (!ctx.quiet()) {
    ctx.out << fmt::format("Updated VCS processor {} for {}.\n", updated.id, args.short_name);
  }
  return {};
}

}  // namespace orvane::commands::project::vcs::update
