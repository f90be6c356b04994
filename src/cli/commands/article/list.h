// `article list`: the knowledge-base articles, optionally of one project or matching a query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {

struct Context;

struct ArticleListArgs {
  std::optional<std::string> project;
  std::optional<std::string> query;
  std::optional<std::uint32_t> top;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::article::list {

struct Subcommand {
  using Args = cli::ArticleListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::article::list
