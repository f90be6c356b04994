// The record a command line parses into, without running anything.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/startup.h"

namespace orvane::testing {

// The parse result, or the exit status of a command line the parser refused.
inline std::expected<cli::Cli, int> parse_line(const std::vector<std::string>& args) {
  std::istringstream in;
  cli::Context ctx{.out = std::cout, .err = std::cerr, .in = in};
  auto parsed = cli::parse_command_line(args, ctx);
  if (!parsed) return std::unexpected(parsed.error().status);
  return std::move(*parsed);
}

// The family record of type `Family` from a command line the parser accepts.
template <class Family>
std::optional<Family> family_record(const std::vector<std::string>& args) {
  auto parsed = parse_line(args);
  if (!parsed) return std::nullopt;
  auto* record = std::get_if<Family>(&parsed->command);
  if (record == nullptr) return std::nullopt;
  return std::move(*record);
}

}  // namespace orvane::testing
