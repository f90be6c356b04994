// `open ISSUE_ID`: the issue's web address, optionally opened in a browser.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct OpenArgs {
  std::string issue_id;
  bool browser = false;
};

}  // namespace orvane::cli

namespace orvane::commands::open {

// The configured URL without trailing "/", then "/issue/" and the id as typed.
Result<std::string> issue_url(std::string_view base_url, std::string_view issue_id);

// Starts the desktop's URL handler with `url` as its only argument (never
// through a shell) and does not wait for it.
Status spawn_browser(const std::string& url);

Status run(const cli::OpenArgs& args, const config::Config& config, cli::Context& ctx);

struct Family {
  using Args = cli::OpenArgs;
  static constexpr std::string_view name = "open";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::open
