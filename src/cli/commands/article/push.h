// `article push FILE`: a pulled file's edits back to its article, refused when the
// article changed since.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {

struct Context;

struct ArticlePushArgs {
  std::filesystem::path file;
  bool ignore_stale = false;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::article::push {

struct Subcommand {
  using Args = cli::ArticlePushArgs;
  static constexpr std::string_view name = "push";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::article::push
