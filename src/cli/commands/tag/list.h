// `tag list`: the tags of the instance.
#pragma once

#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct TagListArgs {
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::tag::list {

struct Subcommand {
  using Args = cli::TagListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::tag::list
