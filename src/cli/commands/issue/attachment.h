// `issue attachment list|add|get|remove`: an issue's attachments. A download
// is chosen by exact file name (the first one listed) and written whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {

struct Context;

struct IssueAttachmentListArgs {
  std::string issue_id;
  bool json = false;
};
struct IssueAttachmentAddArgs {
  std::string issue_id;
  std::filesystem::path file;
};
struct IssueAttachmentGetArgs {
  std::string issue_id;
  std::string name;
  std::optional<std::filesystem::path> output;
};
struct IssueAttachmentRemoveArgs {
  std::string issue_id;
  std::string attachment_id;
};
using IssueAttachmentCommands = std::variant<IssueAttachmentListArgs, IssueAttachmentAddArgs, IssueAttachmentGetArgs,
                                             IssueAttachmentRemoveArgs>;

}  // namespace orvane::cli

namespace orvane::commands::issue::attachment {

Status run(cli::IssueAttachmentCommands command, const config::Config& config, cli::Context& ctx);
Status list(cli::IssueAttachmentListArgs args, const config::Config& config, cli::Context& ctx);
Status add(cli::IssueAttachmentAddArgs args, const config::Config& config, cli::Context& ctx);
Status get(cli::IssueAttachmentGetArgs args, const config::Config& config, cli::Context& ctx);
Status remove(cli::IssueAttachmentRemoveArgs args, const config::Config& config, cli::Context& ctx);

// "512 B", "1.50 KB", "1024.00 KB", "2.00 MB", ... in units of 1024.
std::string format_size(std::int64_t bytes);

struct Subcommand {
  using Args = cli::IssueAttachmentCommands;
  static constexpr std::string_view name = "attachment";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return attachment::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::attachment
