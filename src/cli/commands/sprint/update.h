// `sprint update`: a sprint renamed or given new dates.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

// An empty optional means the option was not given, which is how a change to the dates alone is
// told from a rename.
struct SprintUpdateArgs {
  std::string sprint;
  std::optional<std::string> board;
  // The new name; `sprint` holds the existing one used for the lookup.
  std::optional<std::string> name;
  std::optional<std::string> start;
  std::optional<std::string> finish;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::sprint::update {

struct Subcommand {
  using Args = cli::SprintUpdateArgs;
  static constexpr std::string_view name = "update";
  static grammar::Command command();
  // Takes the record by value because run_selected moves it out of the family's variant.
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::sprint::update
