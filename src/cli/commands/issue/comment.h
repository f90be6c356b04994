// `issue comment`: one comment, typed inline or read from a file or stdin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct IssueCommentArgs {
  std::string issue_id;
  std::vector<std::string> text;  // the words of an inline comment
  std::optional<std::string> comment_file;  // a path, or "-" for standard input
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::comment {

struct Subcommand {
  using Args = cli::IssueCommentArgs;
  static constexpr std::string_view name = "comment";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::comment
