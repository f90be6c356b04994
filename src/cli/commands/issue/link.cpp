/*
 * Adds or removes a link between two issues by sending one command text to the source issue. Both
 * sub-commands share their arguments and one runner, which fetches the link types, resolves the
 * user's wording to a verb, builds the command from it and applies it. A dry run still fetches the
 * types and resolves the verb, so an unknown link type fails there too; only the final write is
 * skipped.
 */
#include "cli/commands/issue/link.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "base/text.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/issue_commands.h"
#include "client/api/links.h"
#include "config_store/config.h"

namespace orvane::commands::issue::link {
namespace {

using grammar::Arg;

// An empty direction name counts as missing, so it is neither matched nor offered.
bool usable(const std::optional<std::string>& name) { return name && !name->empty(); }

// The default link type repeats the initial value in IssueLinkArgs; keep the two equal.
grammar::Command link_command(std::string_view name, std::string about) {
  return grammar::Command(std::string(name))
      .about(std::move(about))
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().help("Source issue").into(&cli::IssueLinkArgs::issue_id))
      .arg(Arg("target_id")
               .value_name("TARGET_ID")
               .required()
               .help("Target issue id")
               .into(&cli::IssueLinkArgs::target_id))
      .arg(Arg("link_type")
               .long_name("type")
               .value_name("LINK_TYPE")
               .default_value("relates")
               .help("Link type (e.g. \"relates\", \"depends on\", \"subtask of\")")
               .into(&cli::IssueLinkArgs::link_type))
      .arg(json_flag("Emit a JSON envelope describing the action instead of a status line")
               .into(&cli::IssueLinkArgs::json));
}

}  // namespace

grammar::Command Subcommand::command() { return link_command(name, "Link or unlink an issue to another issue"); }
grammar::Command UnlinkSubcommand::command() { return link_command(name, "Remove a link from an issue"); }

Result<std::string> resolve_link_verb(std::string_view link_type, const std::vector<models::IssueLinkType>& types) {
  const std::string_view wanted = text::trim(link_type);
  // Without this check a blank argument would match a type whose own name is empty.
  if (wanted.empty()) return fail("link type must not be empty");
  // This pass covers all types before any type name is tried, so a direction name of a later type
  // beats the name of an earlier one. With a stored "depends on", the input " Depends On " returns
  // "depends on".
  for (const auto& type : types)
    for (const auto* direction : {&type.sourceToTarget, &type.targetToSource})
      if (usable(*direction) && text::ascii_iequals(**direction, wanted)) return **direction;
  // A type name carries no direction, so it stands for the outward verb. A type "Relates" without
  // an outward verb gives "relates".
  for (const auto& type : types)
    if (text::ascii_iequals(type.name, wanted))
      return usable(type.sourceToTarget) ? *type.sourceToTarget : text::to_lower(type.name);

  std::vector<std::string> available;
  for (const auto& type : types)
    if (usable(type.sourceToTarget)) available.push_back(*type.sourceToTarget);
  // Sorting has to come first, because std::unique drops only neighbouring duplicates.
  std::stable_sort(available.begin(), available.end());
  available.erase(std::unique(available.begin(), available.end()), available.end());
  return fail(fmt::format("link type '{}' not found; available: {}", link_type,
                          available.empty() ? std::string("(none)") : fmt::format("{}", fmt::join(available, ", "))));
}

namespace {

// link and unlink differ only in the command text and the words of the report.
Status run_link(cli::IssueLinkArgs args, const config::Config& config, bool unlink, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto types, in_context(api::list_link_types(client),
                                           "fetch /api/issueLinkTypes to resolve link-type verb"));
  ORVANE_TRY_ASSIGN(std::string verb, resolve_link_verb(args.link_type, types));
  // For the verb "depends on" and target "AB-2", linking sends "depends on AB-2" and unlinking
  // sends "remove depends on AB-2".
  const std::string command =
      unlink ? fmt::format("remove {} {}", verb, args.target_id) : fmt::format("{} {}", verb, args.target_id);
  const std::string_view action = unlink ? "unlink" : "link";
  const std::string_view label = unlink ? "Unlinked" : "Linked";

  const bool dry_run = ctx.dry_run();
  if (!dry_run)
    ORVANE_TRY(in_context(api::apply_command_one(client, command, args.issue_id),
                          fmt::format("apply `{}` to {}", command, args.issue_id)));

  // Reached after a successful write or in a dry run, since a failure returns earlier; that is why
  // "ok" is constant. The report keeps both the link type as typed and the verb it resolved to.
  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", std::string(action)},
              {"link_type", args.link_type},
              {"verb", verb},
              {"command", command},
              {"target", args.target_id},
              {"dry_run", dry_run},
              {"ok", true}},
             dry_run ? fmt::format("DRY-RUN: would {} {} with `{}`.", action, args.issue_id, command)
                     : fmt::format("{} {} {} {}.", label, args.issue_id, verb, args.target_id));
  return {};
}

}  // namespace

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  return run_link(std::move(args), config, false, ctx);
}

Status UnlinkSubcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  return run_link(std::move(args), config, true, ctx);
}

}  // namespace orvane::commands::issue::link
