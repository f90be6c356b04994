/*
 * Sends one command text to YouTrack for a list of issues, or in a dry run asks YouTrack only to
 * parse it. Both paths need a client and a non-blank command, and both pass the text and the ids
 * on unchanged. Quiet silences the reports but not the requests or their errors.
 */
#include "cli/commands/issue/apply.h"

#include <fmt/format.h>

#include <ostream>

#include "base/text.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "client/api/issue_commands.h"

namespace orvane::commands::issue::apply {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Apply a raw YouTrack command-language string to one or more issues")
      .arg(Arg("issue_ids")
               .value_name("ISSUE_IDS")
               .append()
               .required()
               .help("One or more issue ids")
               .into(&cli::IssueApplyArgs::issue_ids))
      .arg(Arg("command")
               .short_name('c')
               .long_name("command")
               .value_name("COMMAND")
               .required()
               .help("Raw YouTrack command-language string (e.g. \"state Done\", \"tag wip\", \"for jdoe\")")
               .into(&cli::IssueApplyArgs::command));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // required() makes sure the option is present, but a value such as "  " still gets through, so
  // blank text is stopped here before any request. Trimming serves only this test; the text is
  // sent as typed.
  if (text::trim(args.command).empty()) return fail("--command is required");
  // Used for messages only, as in "A-1, A-2"; the requests take the id list itself.
  const std::string issues = fmt::format("{}", fmt::join(args.issue_ids, ", "));

  if (!ctx.dry_run()) {
    ORVANE_TRY(in_context(api::apply_command(client, args.command, args.issue_ids),
                          fmt::format("apply `{}`", args.command)));
    if (!ctx.quiet()) ctx.out << fmt::format("Applied `{}` to {}.\n", args.command, issues);
    return {};
  }

  // A dry run asks YouTrack to parse the text without applying it.
  ORVANE_TRY_ASSIGN(models::CommandAssist assist,
                    in_context(api::assist_command(client, args.command, args.issue_ids),
                               fmt::format("parse `{}`", args.command)));
  // Checked after the parse request, so a quiet dry run still fails when that request does.
  if (ctx.quiet()) return {};
  ctx.out << fmt::format("DRY-RUN: would POST /api/commands with `{}` on {} issue(s): {}\n", args.command,
                         args.issue_ids.size(), issues);
  if (assist.commands.empty()) ctx.out << "  YouTrack parsed no commands from that string.\n";
  for (const auto& parsed : assist.commands) {
    // A parse error changes only the label of its line; the loop goes on and the command still
    // returns success.
    ctx.out << fmt::format("  {}: {}\n", parsed.error ? "ERROR" : "would", parsed.description_text());
  }
  return {};
}

}  // namespace orvane::commands::issue::apply
