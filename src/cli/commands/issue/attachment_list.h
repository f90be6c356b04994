// `issue attachment list`: the files attached to one issue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueAttachmentListArgs {
  std::string issue_id;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::attachment {

// "512 B", "1.50 KB", "1024.00 KB", "2.00 MB", ... in units of 1024.
std::string format_size(std::int64_t bytes);

}  // namespace orvane::commands::issue::attachment

namespace orvane::commands::issue::attachment::list {

struct Subcommand {
  using Args = cli::IssueAttachmentListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::attachment::list
