#include "cli/commands/issue/attachment_get.h"

#include <fmt/format.h>

#include <ostream>
#include <system_error>

#include "base/fs.h"
#include "base/url.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/attachments.h"
#include "config_store/config.h"

namespace orvane::commands::issue::attachment::get {

using grammar::Arg;

namespace {

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Download an attachment by name to a local file or directory")
      .arg(issue_id_positional().into(&Args::issue_id))
      .arg(Arg("name")
               .value_name("NAME")
               .required()
               .help("Attachment filename (as shown by `attachment list`)")
               .into(&Args::name))
      .arg(Arg("output")
               .long_name("output")
               .value_name("OUTPUT")
               .path()
               .help("Destination path; defaults to `./<name>` in the current directory")
               .into(&Args::output));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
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
  ORVANE_TRY_ASSIGN(auto saved, in_context(std::move(file), fmt::format("download {}", url::redact_userinfo(chosen->url))));
  ORVANE_TRY(with_context(out.commit(), write_phrase));
  ctx.out << fmt::format("Saved {} ({} bytes) to {}.\n", chosen->name, saved.size, destination.string());
  return {};
}

}  // namespace orvane::commands::issue::attachment::get
