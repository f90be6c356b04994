// `board update`: any writable setting of an agile board.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

enum class SprintsToggle { Enabled, Disabled };

struct BoardUpdateArgs {
  std::optional<std::string> board;
  std::optional<std::string> name;
  std::optional<std::string> owner;
  std::vector<std::string> projects;
  std::optional<std::string> column_field;
  std::vector<std::string> wip;  // "<COLUMN>=<MIN>:<MAX>", parsed when the command runs
  std::optional<std::string> swimlane_field;
  bool no_swimlanes = false;
  std::optional<SprintsToggle> sprints;
  std::optional<bool> explicit_sprints;
  std::optional<std::string> estimation_field;
  std::optional<std::string> color_coding_field;
  bool color_coding_project = false;
  std::optional<std::string> backlog;
  std::optional<std::string> visible_for;
  std::optional<std::string> updateable_by;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::board::update {

// The record is several times the size of the others, so it lives on the heap.
struct Subcommand {
  using Args = std::unique_ptr<cli::BoardUpdateArgs>;
  static constexpr std::string_view name = "update";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::board::update
