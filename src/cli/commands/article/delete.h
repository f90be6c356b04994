// `article delete ARTICLE_ID`: deletes an article after a confirmation question.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {

struct Context;

struct ArticleDeleteArgs {
  std::string article_id;
  bool yes = false;
};

}  // namespace orvane::cli

namespace orvane::commands::article::delete_cmd {

struct Subcommand {
  using Args = cli::ArticleDeleteArgs;
  static constexpr std::string_view name = "delete";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::article::delete_cmd
