// `article pull ARTICLE_ID`: one article into a local Markdown file with a front matter.
#pragma once

#include <filesystem>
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

struct ArticlePullArgs {
  std::string article_id;
  std::optional<std::filesystem::path> out;
  bool overwrite = false;
};

}  // namespace orvane::cli

namespace orvane::commands::article::pull {

struct Subcommand {
  using Args = cli::ArticlePullArgs;
  static constexpr std::string_view name = "pull";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::article::pull
