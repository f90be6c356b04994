#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/project/project.h"
#include "cli/context.h"
#include "client/api/vcs.h"

namespace orvane::commands::project {

Status vcs_delete(const cli::ProjectVcsDeleteArgs& args, const client::Client& client, cli::Context& ctx) {
  if (ctx.dry_run()) {
    return emit_dry_run_mutation_with(
        args.json, "vcs-delete", args.short_name,
        fmt::format("POST /api/admin/projects/<{}>/plugins/vcsIntegrationSettings (processors, remove id={})",
                    args.short_name, args.id),
        nullptr, std::nullopt, ctx);
  }

  ORVANE_TRY(in_context(api::delete_project_vcs_processor(client, args.short_name, args.id),
                        fmt::format("delete VCS processor {} for {}", args.id, args.short_name)));
  if (args.json) {
    json::Json out = json::Json::object();
    out["project"] = args.short_name;
    out["action"] = "vcs-delete";
    out["id"] = args.id;
    out["dry_run"] = false;
    out["ok"] = true;
    print_json(ctx, out);
  } else if (!ctx.quiet()) {
    ctx.out << fmt::format("Deleted VCS processor {} from {}.\n", args.id, args.short_name);
  }
  return {};
}

}  // namespace orvane::commands::project
