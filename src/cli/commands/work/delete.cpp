/*
 * Removes one work item from an issue, asking first unless --yes is given. run gets the client
 * before anything else, so a client error ends even a dry run, then leaves by one of three
 * outcomes: dry run, declined or deleted. All three pass through emit_outcome, which builds the
 * sentence and the JSON object from the same two flags.
 */
#include "cli/commands/work/delete.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/commands/work/shared.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/work_items.h"

namespace orvane::commands::work::delete_item {

using grammar::Arg;

namespace {

// The outcome line, or the JSON object under --json.
Status emit_outcome(const cli::WorkDeleteArgs& args, bool dry_run, bool aborted, cli::Context& ctx) {
  std::string sentence = "Aborted.";
  if (!aborted) {
    sentence = dry_run ? fmt::format("DRY-RUN: would delete work item {} from {}.", args.work_id, args.issue_id)
                       : fmt::format("Deleted work item {} from {}.", args.work_id, args.issue_id);
  }
  // "ok" is only the opposite of "aborted": a dry run reports ok true and dry_run true although
  // nothing was deleted, so a reader must look at both.
  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", "work-delete"},
              {"work_id", args.work_id},
              {"dry_run", dry_run},
              {"ok", !aborted},
              {"aborted", aborted}},
             sentence);
  return {};
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Delete a work item by id")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(Arg("work_id").value_name("WORK_ID").required().into(&Args::work_id))
      .arg(Arg("yes")
               .short_name('y')
               .long_name("yes")
               .flag()
               .help("Skip the confirmation prompt")
               .into(&Args::yes))
      .arg(json_flag(kEnvelopeHelp).into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // Returns before the prompt, so a dry run neither waits for an answer nor sends the delete.
  if (ctx.dry_run()) return emit_outcome(args, true, false, ctx);
  // "Aborted." obeys --quiet and --json here, so it is printed by emit_outcome.
  if (!args.yes) {
    ORVANE_TRY_ASSIGN(
        bool go_on, cli::ask_yes_no(ctx, fmt::format("Delete work item {} from {}? [y/N] ", args.work_id, args.issue_id)));
    // Declining ends in a successful Status, so only the output tells it from a deletion.
    if (!go_on) return emit_outcome(args, false, true, ctx);
  }
  // A failed delete returns here, so "Deleted" is printed only after the call succeeded.
  ORVANE_TRY(in_context(api::delete_work_item(client, args.issue_id, args.work_id),
                        fmt::format("delete work item {}", args.work_id)));
  return emit_outcome(args, false, false, ctx);
}

}  // namespace orvane::commands::work::delete_item
