// `article create FILE`: a new article from a local Markdown file, its front
// matter written back.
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

struct ArticleCreateArgs {
  std::filesystem::path file;
  std::optional<std::string> project;
  std::optional<std::string> parent;
  std::optional<std::string> summary;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::article::create {

struct Subcommand {
  using Args = cli::ArticleCreateArgs;
  static constexpr std::string_view name = "create";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::article::create
