// `issue get-field`: one custom field of an issue, by exact name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {
struct Context;

struct IssueGetFieldArgs {
  std::string issue_id;
  std::string field;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::get_field {

// The value's "$type" when it is an object with a string "$type", else "".
std::string value_type(const json::Json& value);

Status run(cli::IssueGetFieldArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueGetFieldArgs;
  static constexpr std::string_view name = "get-field";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return get_field::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::get_field
