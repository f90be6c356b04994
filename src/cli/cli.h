// The root of the command line: the five global options, the top-level
// commands of families.h, and the records a successful parse becomes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/families.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

template <class List>
struct CommandsOf;
template <class... Family>
struct CommandsOf<FamilyList<Family...>> {
  using type = std::variant<typename Family::Args...>;
};

// The selected top-level command with its argument record; one alternative
// per family, in the order of families.h.
using Commands = CommandsOf<Families>::type;

struct Cli {
  std::optional<std::filesystem::path> config;
  std::optional<std::string> instance;
  bool quiet = false;
  bool dry_run = false;
  std::uint8_t verbose = 0;
  Commands command;  // the chosen top-level command's record
};

// The whole grammar: root properties, global options, every command.
grammar::Command orvane_command();

// Appends the top-level commands to `root`, in order.
void augment_subcommands(grammar::Command& root);

// The command word of the selected command ("completions", "mcp", ...).
std::string_view command_name(const Commands& command);

}  // namespace orvane::cli
