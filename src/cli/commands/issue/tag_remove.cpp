/*
 * Detaches a tag from an issue. The typed name or id is first resolved to one of the issue's own
 * tags; the resulting id then goes into either the dry-run preview or the removal request, and the
 * report names the tag that was resolved.
 */
#include "cli/commands/issue/tag_remove.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/issue/tag_shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/tags.h"
#include "config_store/config.h"

namespace orvane::commands::issue::tag::remove {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Detach a tag from the issue")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(Arg("tag")
               .value_name("TAG")
               .required()
               .help("Tag name or tag id, resolved against the tags attached to the issue")
               .into(&Args::tag))
      .arg(json_flag(kEnvelopeHelp).into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string phrase = fmt::format("remove tag '{}' from {}", args.tag, args.issue_id);
  // Runs before the dry-run test, so a preview shows the real tag id and a tag that doesn't
  // resolve is an error in both modes.
  ORVANE_TRY_ASSIGN(auto tag, in_context(api::resolve_issue_tag(client, args.issue_id, args.tag), phrase));

  json::Json resolved = json::Json::object();
  resolved["tag"] = tag.name;
  resolved["tag_id"] = tag.id;
  // The null payload stands for a request without a body; the preview text then has only its
  // endpoint and resolved lines.
  if (ctx.dry_run())
    return emit_dry_run_mutation(ctx, args.json, "tag-remove", args.issue_id,
                                 api::remove_tag_endpoint(args.issue_id, tag.id), json::Json(nullptr), &resolved);

  // A failure returns from here, so the report below, with its fixed `ok` of true, follows a
  // successful removal only.
  ORVANE_TRY(in_context(api::remove_issue_tag(client, args.issue_id, tag.id), phrase));
  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", "tag-remove"},
              {"tag", tag.name},
              {"tag_id", tag.id},
              {"dry_run", false},
              {"ok", true}},
             fmt::format("Removed `{}` ({}) from {}.", tag.name, tag.id, args.issue_id));
  return {};
}

}  // namespace orvane::commands::issue::tag::remove
