/*
 * Adds a VCS processor to a project from a server URL and a repository path. A dry run builds the
 * request body by hand and prints it; otherwise the API call creates the processor through the
 * client passed in, and the created record is printed as JSON or confirmed in one line.
 */
#include "cli/commands/project/vcs/add.h"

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

namespace orvane::commands::project::vcs::add {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Add a Gitea/Forgejo processor referencing an existing VCS server")
      .arg(short_name_positional().into(&Args::short_name))
      .arg(text_option("server", "server", "SERVER", "URL of an existing globally-configured VCS server")
               .required()
               .into(&Args::server))
      .arg(text_option("path", "path", "PATH", "Repository path (e.g. owner/repo)").required().into(&Args::path))
      .arg(text_option("branch_spec", "branch-spec", "BRANCH_SPEC", "Branch specification (e.g. \"+:refs/heads/*\")")
               .into(&Args::branch_spec))
      .arg(Arg("disabled")
               .long_name("disabled")
               .flag()
               .help("Create the processor disabled (default: enabled)")
               .into(&Args::disabled))
      .arg(json_flag(kConfirmationJson).into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  // The option is stated in the negative so that leaving it out creates an enabled processor; from
  // here on only the positive form is used.
  const bool enabled = !args.disabled;
  if (ctx.dry_run()) {
    // Nothing is read, so the server is named by its URL, not its id.
    json::Json payload = json::Json::object();
    payload["$type"] = std::string(api::kNewVcsProcessorType);
    payload["server"] = json::Json{{"url", args.server}};
    payload["path"] = args.path;
    payload["enabled"] = enabled;
    // Added only when given, so the preview leaves the key out instead of showing null.
    if (args.branch_spec) payload["branchSpecification"] = *args.branch_spec;
    return emit_dry_run_mutation_with(
        args.json, "vcs-add", args.short_name,
        fmt::format("POST /api/admin/projects/<{}>/plugins/vcsIntegrationSettings (processors, add)", args.short_name),
        payload, std::nullopt, ctx);
  }

  // A view into the string held by args, which must outlive the call; it does, because args is a
  // by-value parameter of this method. The view stays unset when the option is missing, which
  // keeps that case apart from an empty text.
  std::optional<std::string_view> branch_spec;
  if (args.branch_spec) branch_spec = *args.branch_spec;
  ORVANE_TRY_ASSIGN(auto created,
                    in_context(api::create_project_vcs_processor(client, args.short_name, args.server, args.path,
                                                                 branch_spec, enabled),
                               fmt::format("add VCS processor to {}", args.short_name)));
  if (args.json) {
    print_json(ctx, record::to_value(created));
  } else if (!ctx.quiet()) {
    // The id and path are taken from the created record, while the project is shown as typed.
    ctx.out << fmt::format("Added VCS processor {} ({}) to {}.\n", created.id, created.path, args.short_name);
  }
  return {};
}

}  // namespace orvane::commands::project::vcs::add
