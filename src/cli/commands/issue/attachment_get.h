// `issue attachment get`: one attachment downloaded by name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueAttachmentGetArgs {
  std::string issue_id;
  std::string name;
  // Empty when --output is not given; run() then saves under the attachment's own name in the
  // current directory, provided that name is a plain file name. A path given here is used without
  // that check.
  std::optional<std::filesystem::path> output;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::attachment::get {

struct Subcommand {
  using Args = cli::IssueAttachmentGetArgs;
  static constexpr std::string_view name = "get";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::attachment::get
