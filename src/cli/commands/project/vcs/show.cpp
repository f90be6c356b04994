/*
 * Prints one VCS processor of a project, picked by id. run() calls find_processor(), which fetches
 * the project's list and searches it locally, then writes the match as JSON or as aligned label
 * and value lines. A failed fetch or an unknown id returns before anything is printed.
 */
#include "cli/commands/project/vcs/show.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/project/vcs/shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/vcs.h"

namespace orvane::commands::project::vcs::show {

namespace {

api::ApiResult<models::VcsProcessor> find_processor(const client::Client& client, std::string_view short_name,
                                                    std::string_view id) {
  ORVANE_TRY_ASSIGN(auto processors, api::list_project_vcs_processors(client, short_name));
  // The non-const reference lets the match be moved out of the local list, which ends with this
  // call anyway.
  for (auto& p : processors)
    if (p.id == id) return std::move(p);
  // No match, as with an empty list, is an error to the caller and not an empty result.
  return std::unexpected(
      api::ApiError::invalid(fmt::format("VCS processor '{}' not found on project '{}'", id, short_name)));
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Show every setting of one processor by id")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(id_positional().into(&Args::id))
      .arg(json_flag("Emit JSON instead of a key-value listing").into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto p, in_context(find_processor(client, args.short_name, args.id),
                                       fmt::format("show VCS processor {} for {}", args.id, args.short_name)));
  if (args.json) {
    print_json(ctx, record::to_value(p));
    return {};
  }
  // Values start in column 22; the longest label pushes its own one further.
  auto line = [&](std::string_view label, std::string_view value) {
    // The colon is added before padding, so it counts toward the 20: "id:" gets 17 blanks and the
    // separating space, while "branch specification:" has 21 characters and puts its value in
    // column 23.
    ctx.out << fmt::format("{:<20} {}\n", fmt::format("{}:", label), value);
  };
  line("id", p.id);
  line("type", p.type);
  line("enabled", p.enabled ? "yes" : "no");
  line("server url", p.serverUrl);
  line("server id", p.serverId);
  line("path", p.path);
  line("branch specification", p.branchSpecification);
  line("committers", p.committers);
  return {};
}

}  // namespace orvane::commands::project::vcs::show
