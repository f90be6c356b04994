/*
 * Lists, attaches and detaches the tags of an issue. The command grammar fills one record per
 * sub-command, and run visits the variant and moves the record to list, add or remove. The two
 * writers first resolve the tag, then either preview the request through emit_dry_run_mutation or
 * send it and report. Errors return early, so a report means that the write succeeded.
 */
#include "cli/commands/issue/tag.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/tags.h"
#include "config_store/config.h"

namespace orvane::commands::issue::tag {

using grammar::Arg;

namespace {

// Shared by add and remove, which both report an action; list prints data and has its own help
// text.
constexpr std::string_view kEnvelopeHelp = "Emit a JSON envelope describing the action instead of a status line";

// Returns a fresh, unbound argument on each call. The caller adds `into`, because the target field
// sits in a different record for each sub-command.
Arg issue_id_arg() { return Arg("issue_id").value_name("ISSUE_ID").required(); }

}  // namespace

grammar::Command Subcommand::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("List, attach, or detach tags on an issue");
  cmd.subcommand(grammar::Command("list")
                     .about("List the tags attached to the issue")
                     .arg(issue_id_arg().into(&cli::IssueTagListArgs::issue_id))
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::IssueTagListArgs::json)));
  cmd.subcommand(grammar::Command("add")
                     .about("Attach an existing tag (use --create to create a missing one)")
                     .arg(issue_id_arg().into(&cli::IssueTagAddArgs::issue_id))
                     .arg(Arg("tag")
                              .value_name("TAG")
                              .required()
                              .help("Tag name, resolved against the instance-wide tags")
                              .into(&cli::IssueTagAddArgs::tag))
                     .arg(Arg("create")
                              .long_name("create")
                              .flag()
                              .help("Create the instance-wide tag when no tag of that name exists")
                              .into(&cli::IssueTagAddArgs::create))
                     .arg(json_flag(kEnvelopeHelp).into(&cli::IssueTagAddArgs::json)));
  cmd.subcommand(grammar::Command("remove")
                     .about("Detach a tag from the issue")
                     .arg(issue_id_arg().into(&cli::IssueTagRemoveArgs::issue_id))
                     .arg(Arg("tag")
                              .value_name("TAG")
                              .required()
                              .help("Tag name or tag id, resolved against the tags attached to the issue")
                              .into(&cli::IssueTagRemoveArgs::tag))
                     .arg(json_flag(kEnvelopeHelp).into(&cli::IssueTagRemoveArgs::json)));
  // The group has no action of its own: run needs one of the three records to work on.
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status run(cli::IssueTagCommands command, const config::Config& config, cli::Context& ctx) {
  return std::visit(
      [&](auto&& args) -> Status {
        using A = std::decay_t<decltype(args)>;
        // The branches must be `if constexpr`: the lambda is instantiated once per record type,
        // and a plain `if` would make each instantiation compile the calls for the other records
        // as well.
        if constexpr (std::is_same_v<A, cli::IssueTagListArgs>) {
          return list(std::move(args), config, ctx);
        } else if constexpr (std::is_same_v<A, cli::IssueTagAddArgs>) {
          return add(std::move(args), config, ctx);
        } else {
          // Takes whatever is neither a list nor an add record. A new alternative would land here,
          // so it needs its own branch first.
          return remove(std::move(args), config, ctx);
        }
      },
      std::move(command));
}

Status list(cli::IssueTagListArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto tags, in_context(api::list_issue_tags(client, args.issue_id),
                                          fmt::format("list tags on {}", args.issue_id)));
  // JSON is tested before emptiness, so an issue without tags still gives JSON output under --json
  // and not the "No tags" sentence.
  if (args.json) {
    print_json(ctx, record::to_value(tags));
  } else if (tags.empty()) {
    ctx.out << fmt::format("No tags on {}.\n", args.issue_id);
  } else {
    table::Table table({"TAG", "ID"});
    for (const auto& tag : tags) table.add_row({tag.name, tag.id});
    print_table(ctx, table);
  }
  return {};
}

Status add(cli::IssueTagAddArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // Built once and used for both planning and writing, so a failure in either carries the same
  // wording, such as "tag A-7 with 'ui'".
  const std::string phrase = fmt::format("tag {} with '{}'", args.issue_id, args.tag);
  // The plan feeds both the preview and the real write, which keeps the two in step. Planning
  // comes before the dry-run test, so its errors show up in a dry run as well.
  ORVANE_TRY_ASSIGN(auto plan, in_context(api::plan_add_issue_tag(client, args.issue_id, args.tag, args.create), phrase));

  if (ctx.dry_run()) {
    json::Json resolved = json::Json::object();
    resolved["tag"] = plan.tag_name;
    resolved["tag_id"] = plan.tag_id;
    // Follows plan.create and not args.create: the option permits a creation, while the plan says
    // whether one is due.
    if (plan.create) {
      json::Json create = json::Json::object();
      create["endpoint"] = "POST /api/tags";
      create["name"] = plan.tag_name;
      // The creation gets its own nested object because its endpoint and name are separate from
      // the plan.endpoint() and plan.body() passed below, which describe the tagging request.
      resolved["create_tag"] = std::move(create);
    }
    return emit_dry_run_mutation(ctx, args.json, "tag-add", args.issue_id, plan.endpoint(), plan.body(), &resolved);
  }

  // The report takes name and id from the tag returned here, not from what was typed.
  ORVANE_TRY_ASSIGN(auto tag, in_context(api::add_issue_tag(client, plan), phrase));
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

Status remove(cli::IssueTagRemoveArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string phrase = fmt::format("remove tag '{}' from {}", args.tag, args.issue_id);
  // Turns the typed name or id into one tag of this issue. Both the preview and the removal then
  // work with tag.id, and a tag that can't be resolved fails before either.
  ORVANE_TRY_ASSIGN(auto tag, in_context(api::resolve_issue_tag(client, args.issue_id, args.tag), phrase));

  json::Json resolved = json::Json::object();
  resolved["tag"] = tag.name;
  resolved["tag_id"] = tag.id;
  // The payload is a JSON null since the removal has no body to show: the text preview drops its
  // payload line, while the JSON preview keeps the key as `"payload": null`.
  if (ctx.dry_run())
    return emit_dry_run_mutation(ctx, args.json, "tag-remove", args.issue_id,
                                 api::remove_tag_endpoint(args.issue_id, tag.id), json::Json(nullptr), &resolved);

  // Needs the resolved id; args.tag may be a name.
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

// Describes a write without sending it. The endpoint and payload come ready-made from the caller,
// and `resolved` is a borrowed pointer that is read only during the call, so a caller's local will
// do.
Status emit_dry_run_mutation(cli::Context& ctx, bool json, std::string_view action, std::string_view issue_id,
                             std::string_view endpoint, const json::Json& payload, const json::Json* resolved) {
  // Handled before the quiet test, so --json output is printed even under --quiet.
  if (json) {
    json::Json out = json::Json::object();
    out["issue"] = std::string(issue_id);
    out["action"] = std::string(action);
    out["dry_run"] = true;
    out["endpoint"] = std::string(endpoint);
    out["payload"] = payload;
    // A null pointer leaves the key out altogether, unlike a null payload, which is still written.
    if (resolved != nullptr) out["resolved"] = *resolved;
    print_json(ctx, out);
    return {};
  }
  if (ctx.quiet()) return {};
  ctx.out << fmt::format("DRY-RUN: would send {}\n", endpoint);
  // Compact form keeps each of these objects on one output line after its label.
  if (!payload.is_null()) ctx.out << fmt::format("payload: {}\n", json::compact(payload));
  if (resolved != nullptr) ctx.out << fmt::format("resolved: {}\n", json::compact(*resolved));
  return {};
}

}  // namespace orvane::commands::issue::tag
