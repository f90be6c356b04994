// `article inspect ARTICLE_ID`: one article's metadata and the start of its body.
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

struct ArticleInspectArgs {
  std::string article_id;
  bool full = false;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::article::inspect {

struct Subcommand {
  using Args = cli::ArticleInspectArgs;
  static constexpr std::string_view name = "inspect";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::article::inspect
