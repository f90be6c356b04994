/*
 * Logs work, adds a comment and sets a state on one issue through a single API call. Omitted
 * options are flattened to zero or empty strings, and the dry-run preview leaves out the lines for
 * them. The call yields the completed steps on success and an error carrying the steps already
 * done on failure, so print_steps serves both outcomes.
 */
#include "cli/commands/issue/daily_sync.h"

#include <fmt/format.h>

#include <ostream>

#include "cli/commands/common.h"
#include "cli/context.h"
#include "client/api/daily_sync.h"

namespace orvane::commands::issue::daily_sync {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Combined work / comment / state update in one call")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueDailySyncArgs::issue_id))
      .arg(Arg("minutes").long_name("minutes").value_name("MINUTES").u32().into(&cli::IssueDailySyncArgs::minutes))
      .arg(Arg("comment").long_name("comment").value_name("COMMENT").into(&cli::IssueDailySyncArgs::comment))
      .arg(Arg("state").long_name("state").value_name("STATE").into(&cli::IssueDailySyncArgs::state))
      .arg(Arg("work").long_name("work").value_name("WORK").into(&cli::IssueDailySyncArgs::work));
}

namespace {

void print_steps(cli::Context& ctx, const std::vector<std::string>& steps) {
  for (const auto& step : steps) ctx.out << fmt::format("- {}\n", step);
}

}  // namespace

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // From here on an omitted --minutes equals --minutes 0, and an omitted text option equals an
  // empty one.
  const std::uint32_t minutes = args.minutes.value_or(0);
  const std::string comment = args.comment.value_or("");
  const std::string state = args.state.value_or("");
  const std::string work = args.work.value_or("");
  const bool quiet = ctx.quiet();

  if (ctx.dry_run()) {
    if (quiet) return {};
    ctx.out << fmt::format("DRY-RUN: would run daily sync for {}:\n", args.issue_id);
    // The bracketed text falls back to the comment: 30 minutes with no work text and the comment
    // "standup" previews as "- log 30 minutes (standup)".
    if (minutes != 0) ctx.out << fmt::format("- log {} minutes ({})\n", minutes, work.empty() ? comment : work);
    if (!comment.empty()) ctx.out << fmt::format("- add comment: {}\n", comment);
    if (!state.empty()) ctx.out << fmt::format("- set state to {}\n", state);
    return {};
  }

  auto result = api::daily_sync(client, args.issue_id, minutes, work, comment, state);
  if (!result) {
    // Steps finished before the failure are listed so that the user knows what has already been
    // applied before trying again. Quiet drops the list, yet the error is still returned.
    if (!result.error().completed.empty() && !quiet) {
      ctx.out << fmt::format("Partial sync for {}:\n", args.issue_id);
      print_steps(ctx, result.error().completed);
    }
    return fail(result.error().error.to_error());
  }
  if (!quiet) {
    ctx.out << fmt::format("Daily sync completed for {}.\n", args.issue_id);
    print_steps(ctx, *result);
  }
  return {};
}

}  // namespace orvane::commands::issue::daily_sync
