// `issue tag list|add|remove`: the tags attached to one issue. Names are
// matched exactly and never guessed; a dry run shows the planned request.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/json.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {

struct Context;

struct IssueTagListArgs {
  std::string issue_id;
  bool json = false;
};
struct IssueTagAddArgs {
  std::string issue_id;
  std::string tag;
  bool create = false;
  bool json = false;
};
struct IssueTagRemoveArgs {
  std::string issue_id;
  std::string tag;  // a tag id or name
  bool json = false;
};
using IssueTagCommands = std::variant<IssueTagListArgs, IssueTagAddArgs, IssueTagRemoveArgs>;

}  // namespace orvane::cli

namespace orvane::commands::issue::tag {

Status run(cli::IssueTagCommands command, const config::Config& config, cli::Context& ctx);
Status list(cli::IssueTagListArgs args, const config::Config& config, cli::Context& ctx);
Status add(cli::IssueTagAddArgs args, const config::Config& config, cli::Context& ctx);
Status remove(cli::IssueTagRemoveArgs args, const config::Config& config, cli::Context& ctx);

// The planned write of a dry run: one JSON document with --json, else the
// "DRY-RUN: would send" block (nothing under --quiet). A null payload and a
// null `resolved` leave their lines out.
Status emit_dry_run_mutation(cli::Context& ctx, bool json, std::string_view action, std::string_view issue_id,
                             std::string_view endpoint, const json::Json& payload, const json::Json* resolved);

struct Subcommand {
  using Args = cli::IssueTagCommands;
  static constexpr std::string_view name = "tag";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return tag::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::tag
