/*
 * Deletes one attachment, chosen by issue id and attachment id, without asking for confirmation.
 * The client is obtained first, then a dry run stops short of the delete request. Quiet mode
 * silences the status lines on both paths, but errors are still returned to the caller.
 */
#include "cli/commands/issue/attachment_remove.h"

#include <fmt/format.h>

#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/attachments.h"
#include "config_store/config.h"

namespace orvane::commands::issue::attachment::remove {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Delete an attachment by id")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(Arg("attachment_id")
               .value_name("ATTACHMENT_ID")
               .required()
               .help("Attachment id (from `attachment list`)")
               .into(&Args::attachment_id));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // The client is already resolved here, so a dry run still fails when ctx.client returns an
  // error. It does not check that the attachment exists.
  if (ctx.dry_run()) {
    if (!ctx.quiet())
      ctx.out << fmt::format("DRY-RUN: would remove attachment {} from {}.\n", args.attachment_id, args.issue_id);
    return {};
  }
  ORVANE_TRY(in_context(api::delete_attachment(client, args.issue_id, args.attachment_id),
                        fmt::format("delete attachment {}", args.attachment_id)));
  if (!ctx.quiet())
    ctx.out << fmt::format("Removed attachment {} from {}.\n", args.attachment_id, args.issue_id);
  return {};
}

}  // namespace orvane::commands::issue::attachment::remove
