/*
 * Deletes an issue once the user has agreed, either with --yes or at a prompt. The dry-run test
 * comes before the prompt, so a preview asks no question, and the delete request is sent only
 * after both gates are passed.
 */
#include "cli/commands/issue/delete.h"

#include <fmt/format.h>

#include <ostream>

#include "cli/commands/common.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/issue_write.h"

namespace orvane::commands::issue::delete_ {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Delete an issue")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueDeleteArgs::issue_id))
      .arg(Arg("yes")
               .short_name('y')
               .long_name("yes")
               .flag()
               .help("Skip the confirmation prompt")
               .into(&cli::IssueDeleteArgs::yes));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string& id = args.issue_id;
  if (ctx.dry_run()) {
    if (!ctx.quiet()) ctx.out << fmt::format("DRY-RUN: would DELETE /api/issues/{}\n", id);
    return {};
  }
  if (!args.yes) {
    ORVANE_TRY_ASSIGN(bool go_on, cli::confirm(ctx, fmt::format("Delete issue {}? [y/N] ", id)));
    // Declining is not an error: the command returns success without a message, so the status
    // alone does not tell a caller whether the issue was deleted.
    if (!go_on) return {};
  }
  ORVANE_TRY(in_context(api::delete_issue(client, id), fmt::format("delete {}", id)));
  if (!ctx.quiet()) ctx.out << fmt::format("Deleted issue {}.\n", id);
  return {};
}

}  // namespace orvane::commands::issue::delete_
