// YouTrack's parse of a command text (input only).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace orvane::models {

struct ParsedCommand {
  std::string description;  // may hold markup tags
  bool error = false;
  bool delete_ = false;     // JSON "delete"
  bool operator==(const ParsedCommand&) const = default;

  // `description` without markup: everything from "<" to the next ">" is
  // dropped, and so is a lone ">"; nothing else changes.
  std::string description_text() const;
};

struct CommandAssist {
  std::vector<ParsedCommand> commands;
  std::optional<std::string> comment;
  bool operator==(const CommandAssist&) const = default;

  // True when any parsed command cannot be applied.
  bool has_errors() const;
};

constexpr auto describe(record::Of<ParsedCommand>) {
  using namespace record;
  return schema<ParsedCommand>("ParsedCommand",
                               field("description", &ParsedCommand::description, null_empty),
                               field("error", &ParsedCommand::error),
                               field("delete", &ParsedCommand::delete_));
}

constexpr auto describe(record::Of<CommandAssist>) {
  using namespace record;
  return schema<CommandAssist>("CommandAssist",
                               field("commands", &CommandAssist::commands),
                               field("comment", &CommandAssist::comment));
}

}  // namespace orvane::models
