// `board create`: a new agile board, optionally from a template.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

// Holds the arguments of `board create` and declares its descriptor; the template is an enum,
// which run() turns back into text for the API.
enum class BoardTemplate { Kanban, Scrum };

struct BoardCreateArgs {
  std::string name;
  std::vector<std::string> projects;
  // Unset unless --owner is given, and then passed to the API as absent.
  std::optional<std::string> owner;
  std::optional<BoardTemplate> template_name;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::board::create {

struct Subcommand {
  using Args = cli::BoardCreateArgs;
  static constexpr std::string_view name = "create";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::board::create
