#include "cli/commands/issue/attachment.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <system_error>

#include "base/fs.h"
#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/attachments.h"
#include "client/output.h"
#include "config_store/config.h"

namespace orvane::commands::issue::attachment {
namespace {

using grammar::Arg;

Arg issue_id_arg() { return Arg("issue_id").value_name("ISSUE_ID").required(); }

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

grammar::Command Subcommand::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Manage attachments on an issue");
  cmd.subcommand(grammar::Command("list")
                     .about("List attachments on an issue")
                     .arg(issue_id_arg().into(&cli::IssueAttachmentListArgs::issue_id))
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::IssueAttachmentListArgs::json)));
  cmd.subcommand(grammar::Command("add")
                     .about("Upload a local file as an attachment")
                     .arg(issue_id_arg().into(&cli::IssueAttachmentAddArgs::issue_id))
                     .arg(Arg("file")
                              .value_name("FILE")
                              .required()
                              .path()
                              .help("Local file path to upload")
                              .into(&cli::IssueAttachmentAddArgs::file)));
  cmd.subcommand(grammar::Command("get")
                     .about("Download an attachment by name to a local file or directory")
                     .arg(issue_id_arg().into(&cli::IssueAttachmentGetArgs::issue_id))
                     .arg(Arg("name")
                              .value_name("NAME")
                              .required()
                              .help("Attachment filename (as shown by `attachment list`)")
                              .into(&cli::IssueAttachmentGetArgs::name))
                     .arg(Arg("output")
                              .long_name("output")
                              .value_name("OUTPUT")
                              .path()
                              .help("Destination path; defaults to `./<name>` in the current directory")
                              .into(&cli::IssueAttachmentGetArgs::output)));
  cmd.subcommand(grammar::Command("remove")
                     .about("Delete an attachment by id")
                     .arg(issue_id_arg().into(&cli::IssueAttachmentRemoveArgs::issue_id))
                     .arg(Arg("attachment_id")
                              .value_name("ATTACHMENT_ID")
                              .required()
                              .help("Attachment id (from `attachment list`)")
                              .into(&cli::IssueAttachmentRemoveArgs::attachment_id)));
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status run(cli::IssueAttachmentCommands command, const config::Config& config, cli::Context& ctx) {
  return std::visit(
      [&](auto&& args) -> Status {
        using A = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<A, cli::IssueAttachmentListArgs>) {
          return list(std::move(args), config, ctx);
        } else if constexpr (std::is_same_v<A, cli::IssueAttachmentAddArgs>) {
          return add(std::move(args), config, ctx);
        } else if constexpr (std::is_same_v<A, cli::IssueAttachmentGetArgs>) {
          return get(std::move(args), config, ctx);
        } else {
          return remove(std::move(args), config, ctx);
        }
      },
      std::move(command));
}

std::string format_size(std::int64_t bytes) {
  constexpr double kKb = 1024.0, kMb = kKb * 1024.0, kGb = kMb * 1024.0;
  if (bytes < 1024) return fmt::format("{} B", bytes < 0 ? 0 : bytes);
  const double size = static_cast<double>(bytes);
  if (bytes < 1024LL * 1024) return fmt::format("{:.2f} KB", size / kKb);
  if (bytes < 1024LL * 1024 * 1024) return fmt::format("{:.2f} MB", size / kMb);
  return fmt::format("{:.2f} GB", size / kGb);
}

Status list(cli::IssueAttachmentListArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto attachments, in_context(api::list_attachments(client, args.issue_id), "list attachments"));
  if (args.json) {
    print_json(ctx, record::to_value(attachments));
  } else if (attachments.empty()) {
    ctx.out << fmt::format("No attachments on {}.\n", args.issue_id);
  } else {
    table::Table table({"ID", "NAME", "SIZE", "CREATED"});
    for (const auto& a : attachments)
      table.add_row({a.id, a.name, format_size(a.size), output::format_millis(a.created)});
    print_table(ctx, table);
  }
  return {};
}

Status add(cli::IssueAttachmentAddArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string shown = args.file.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(args.file, ec)) return fail(fmt::format("{} is not a regular file", shown));
  if (ctx.dry_run()) {
    if (!ctx.quiet()) ctx.out << fmt::format("DRY-RUN: would attach {} to {}.\n", shown, args.issue_id);
    return {};
  }
  ORVANE_TRY_ASSIGN(auto created, in_context(api::upload_attachment(client, args.issue_id, args.file),
                                             fmt::format("upload {}", shown)));
  const std::string reported = created.empty() ? shown : created.front().name;
  if (!ctx.quiet()) ctx.out << fmt::format("Attached {} to {}.\n", reported, args.issue_id);
  return {};
}

Status get(cli::IssueAttachmentGetArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto attachments,
                    in_context(api::list_attachments(client, args.issue_id), "list attachments to find target"));
  const models::Attachment* chosen = nullptr;
  for (const auto& a : attachments) {
    if (a.name == args.name) {
      chosen = &a;
      break;
    }
  }
  if (chosen == nullptr) return fail(fmt::format("no attachment named `{}` on {}", args.name, args.issue_id));
  // The default destination comes from the server's name: it must stay a
  // file in the current directory, never a path that climbs out of it.
  if (!args.output && !is_plain_file_name(chosen->name))
    return fail(fmt::format("attachment name `{}` is not a plain file name; pass --output to choose the destination",
                            chosen->name));
  const std::filesystem::path destination = args.output ? *args.output : std::filesystem::path(chosen->name);
  const std::string write_phrase = fmt::format("write {}", destination.string());
  // Streamed into a replacement that is renamed over the destination only
  // once the whole reply is in: an interrupted download never leaves a
  // half-written file, and the file is never held in memory.
  fs::ReplacementFile out(destination, 0644);
  Status written;
  auto file = api::download_attachment_to(client, chosen->url, [&](std::string_view chunk) {
    written = out.write(chunk);
    return written.has_value();
  });
  ORVANE_TRY(with_context(std::move(written), write_phrase));
  ORVANE_TRY_ASSIGN(auto saved, in_context(std::move(file), fmt::format("download {}", chosen->url)));
  ORVANE_TRY(with_context(out.commit(), write_phrase));
  ctx.out << fmt::format("Saved {} ({} bytes) to {}.\n", chosen->name, saved.size, destination.string());
  return {};
}

Status remove(cli::IssueAttachmentRemoveArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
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

}  // namespace orvane::commands::issue::attachment
