/*
 * Attaches a tag to an issue, creating the tag first if that is allowed and needed. The run step
 * asks the client for a plan and then either shows that plan as a dry run or carries it out and
 * reports the resulting tag. Planning failures surface in both modes.
 */
#include "cli/commands/issue/tag_add.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/issue/tag_shared.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/tags.h"
#include "config_store/config.h"

namespace orvane::commands::issue::tag::add {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Attach an existing tag (use --create to create a missing one)")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(Arg("tag")
               .value_name("TAG")
               .required()
               .help("Tag name, resolved against the instance-wide tags")
               .into(&Args::tag))
      .arg(Arg("create")
               .long_name("create")
               .flag()
               .help("Create the instance-wide tag when no tag of that name exists")
               .into(&Args::create))
      .arg(json_flag(kEnvelopeHelp).into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // Serves both calls below, so a failed plan and a failed write read alike: "tag A-7 with 'ui'".
  const std::string phrase = fmt::format("tag {} with '{}'", args.issue_id, args.tag);
  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_add_issue_tag(client, args.issue_id, args.tag, args.create), phrase));

  if (ctx.dry_run()) {
    json::Json resolved = json::Json::object();
    resolved["tag"] = plan.tag_name;
    resolved["tag_id"] = plan.tag_id;
    // Tests the plan and not the --create option, which may be given for a tag that already
    // exists.
    if (plan.create) {
      json::Json create = json::Json::object();
      create["endpoint"] = "POST /api/tags";
      create["name"] = plan.tag_name;
      resolved["create_tag"] = std::move(create);
    }
    // Returning here keeps a dry run from reaching add_issue_tag. `resolved` is a local passed by
    // address, which holds because the callee reads it before returning.
    return emit_dry_run_mutation(ctx, args.json, "tag-add", args.issue_id, plan.endpoint(), plan.body(), &resolved);
  }

  ORVANE_TRY_ASSIGN(auto tag, in_context(api::add_issue_tag(client, plan), phrase));
  // `created` and the choice of sentence both come from plan.create, so the JSON and the text
  // agree on whether a tag was made.
  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", "tag-add"},
              {"tag", tag.name},
              {"tag_id", tag.id},
              {"created", plan.create},
              {"dry_run", false},
              {"ok", true}},
             plan.create ? fmt::format("Created tag `{}` ({}) and tagged {}.", tag.name, tag.id, args.issue_id)
                         : fmt::format("Tagged {} with `{}` ({}).", args.issue_id, tag.name, tag.id));
  return {};
}

}  // namespace orvane::commands::issue::tag::add
