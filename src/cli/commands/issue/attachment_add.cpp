/*
 * Uploads one local file to an issue and reports the name it was stored under. The client and the
 * file are checked before the dry-run branch, so a dry run reports the same early errors as a real
 * one but uploads nothing.
 */
#include "cli/commands/issue/attachment_add.h"

#include <fmt/format.h>

#include <ostream>
#include <system_error>

#include "base/fs.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/attachments.h"
#include "config_store/config.h"

namespace orvane::commands::issue::attachment::add {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Upload a local file as an attachment")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(Arg("file").value_name("FILE").required().path().help("Local file path to upload").into(&Args::file));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string shown = args.file.string();
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a missing file, a directory and
  // a path that cannot be examined all end in this message.
  if (!std::filesystem::is_regular_file(args.file, ec)) return fail(fmt::format("{} is not a regular file", shown));
  if (ctx.dry_run()) {
    if (!ctx.quiet()) ctx.out << fmt::format("DRY-RUN: would attach {} to {}.\n", shown, args.issue_id);
    return {};
  }
  ORVANE_TRY_ASSIGN(auto created, in_context(api::upload_attachment(client, args.issue_id, args.file),
                                             fmt::format("upload {}", shown)));
  // Prefers the name from the first returned attachment, which may differ from the local path. An
  // empty list still counts as success, and the path is shown instead; front() would be invalid
  // there.
  const std::string reported = created.empty() ? shown : created.front().name;
  if (!ctx.quiet()) ctx.out << fmt::format("Attached {} to {}.\n", reported, args.issue_id);
  return {};
}

}  // namespace orvane::commands::issue::attachment::add
