// `issue attachment remove`: one attachment deleted by id.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueAttachmentRemoveArgs {
  std::string issue_id;
  std::string attachment_id;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::attachment::remove {

struct Subcommand {
  using Args = cli::IssueAttachmentRemoveArgs;
  static constexpr std::string_view name = "remove";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::attachment::remove
