/*
 * Logs time on an issue: joins the description words, validates the input, calls the API unless
 * this is a dry run, then reports the result. Validation comes before the dry-run decision, so a
 * dry run rejects the same bad input.
 */
#include "cli/commands/work/add.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/commands/work/shared.h"
#include "cli/context.h"
#include "client/api/work_items.h"

namespace orvane::commands::work::add {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Log a work item")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(Arg("minutes").value_name("MINUTES").required().u32().into(&Args::minutes))
      .arg(Arg("description").value_name("DESCRIPTION").required().append().into(&Args::description))
      .arg(json_flag(kEnvelopeHelp).into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  std::string text;
  // The separator goes before each word except the first: `fix` and `login` become `fix login`,
  // with no trailing blank to trim.
  for (std::size_t i = 0; i < args.description.size(); ++i) text += (i ? " " : "") + args.description[i];
  if (text.empty()) return fail("description is required");
  // The `u32` argument type rules out negative numbers but still admits zero, so zero is refused
  // here.
  if (args.minutes == 0) return fail("minutes must be a positive integer");

  const bool dry_run = ctx.dry_run();
  // A failed call returns from here, so the report below, with `ok` set to true, is reached only
  // after success or in a dry run.
  if (!dry_run) ORVANE_TRY(in_context(api::add_work_item(client, args.issue_id, args.minutes, text), "add work item"));

  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", "work-add"},
              {"minutes", args.minutes},
              {"description", text},
              {"dry_run", dry_run},
              {"ok", true}},
             dry_run ? fmt::format("DRY-RUN: would log {} minutes to {} ({}).", args.minutes, args.issue_id, text)
                     : std::string("Work item added successfully."));
  return {};
}

}  // namespace orvane::commands::work::add
