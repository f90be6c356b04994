// `issue clear-field`: sets a custom field to no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct IssueClearFieldArgs {
  std::string issue_id;
  // Passed on exactly as typed: run() trims a copy only to refuse a blank name.
  std::string field;
  // Chooses the form of the report, not whether the field is cleared; a failure is returned as an
  // error in either form.
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::clear_field {

struct Subcommand {
  using Args = cli::IssueClearFieldArgs;
  static constexpr std::string_view name = "clear-field";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::clear_field
