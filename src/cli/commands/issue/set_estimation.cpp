/*
 * Sets an issue's estimation to a positive number of minutes and reports the result. The value is
 * checked first, then the client is obtained, then the write is made unless this is a dry run.
 * Each failing step returns at once, so the report appears only for a completed write or a
 * preview.
 */
#include "cli/commands/issue/set_estimation.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/field_writes.h"

namespace orvane::commands::issue::set_estimation {

using grammar::Arg;

// The parser is told to take minutes as an unsigned 32-bit number, matching the field it fills;
// zero fits that type, so run has to refuse it.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Update the Estimation custom field (minutes)")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueSetEstimationArgs::issue_id))
      .arg(Arg("minutes").value_name("MINUTES").u32().required().into(&cli::IssueSetEstimationArgs::minutes))
      .arg(json_flag("Emit a JSON envelope describing the action instead of a status line")
               .into(&cli::IssueSetEstimationArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  // Refused before the configuration is even looked at.
  if (args.minutes == 0) return fail("minutes must be a positive integer");
  // Needed in a dry run as well, so a client error shows up there too.
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));

  const bool dry_run = ctx.dry_run();
  if (!dry_run) {
    ORVANE_TRY(in_context(api::update_estimation(client, args.issue_id, args.minutes), "update estimation"));
  }

  ctx.report(
      args.json,
      {{"issue", args.issue_id}, {"action", "set-estimation"}, {"minutes", args.minutes}, {"dry_run", dry_run},
       {"ok", true}},
      dry_run ? fmt::format("DRY-RUN: would set estimation of {} to {} minutes.", args.issue_id, args.minutes)
              : fmt::format("Estimation updated for {} -> {} minutes.", args.issue_id, args.minutes));
  return {};
}

}  // namespace orvane::commands::issue::set_estimation
