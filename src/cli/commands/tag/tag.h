// `tag list`: the tags of the instance.
#pragma once

#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct TagListArgs {
  bool json = false;
};
using TagCommands = std::variant<TagListArgs>;

}  // namespace orvane::cli

namespace orvane::commands::tag {

Status list(const cli::TagListArgs& args, const client::Client& client, cli::Context& ctx);

struct Family {
  using Args = cli::TagCommands;
  static constexpr std::string_view name = "tag";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::tag
