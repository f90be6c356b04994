/*
 * Sets the State field of an issue from one or more words and reports the new value. It follows
 * the order client, join, blank check, write, report, and a failure at one step stops the later
 * ones.
 */
#include "cli/commands/issue/set_state.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/text.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/field_writes.h"

namespace orvane::commands::issue::set_state {

using grammar::Arg;

// State appends its words, so a name of several words can be typed without quotes.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Update the State custom field")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueSetStateArgs::issue_id))
      .arg(Arg("state").value_name("STATE").append().required().into(&cli::IssueSetStateArgs::state))
      .arg(json_flag("Emit a JSON envelope describing the action instead of a status line")
               .into(&cli::IssueSetStateArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string state = fmt::format("{}", fmt::join(args.state, " "));
  // The parser requires a word, but a quoted blank one still gets this far and is refused here.
  if (text::trim(state).empty()) return fail("state value is required");

  const bool dry_run = ctx.dry_run();
  // A dry run has passed the client and blank checks by now, and skips only this call.
  if (!dry_run) ORVANE_TRY(in_context(api::update_state(client, args.issue_id, state), "update state"));

  ctx.report(
      args.json,
      {{"issue", args.issue_id}, {"action", "set-state"}, {"state", state}, {"dry_run", dry_run}, {"ok", true}},
      dry_run ? fmt::format("DRY-RUN: would set state of {} to {}.", args.issue_id, state)
              : fmt::format("State updated for {} -> {}.", args.issue_id, state));
  return {};
}

}  // namespace orvane::commands::issue::set_state
