// `issue attachment add`: a local file uploaded to an issue.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueAttachmentAddArgs {
  std::string issue_id;
  std::filesystem::path file;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::attachment::add {

struct Subcommand {
  using Args = cli::IssueAttachmentAddArgs;
  static constexpr std::string_view name = "add";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::attachment::add
