// `search WORDS...`: a free-text issue search, one line per issue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct SearchArgs {
  // The words in command-line order, one element per argument; a quoted phrase from the shell is
  // one element.
  std::vector<std::string> query;
  // Unset when --top is absent, which selects the fetch that takes no limit.
  std::optional<std::uint32_t> top;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::search {

// Needs a ready client and makes no connection itself; Family::run() connects first.
Status search(const cli::SearchArgs& args, const client::Client& client, cli::Context& ctx);

struct Family {
  using Args = cli::SearchArgs;
  static constexpr std::string_view name = "search";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::search
