/*
 * Describes the running process: its banner from build-time values, and its file path from the
 * Linux `/proc/self/exe` link.
 */
#include "cli/commands/version/running.h"

#include <fmt/format.h>

#include <system_error>

#include "cli/build_info.h"

namespace orvane::commands::version {

std::string running_banner() {
  return fmt::format("{} ({}, built {})", cli::package_version(), cli::build_commit(), cli::build_time());
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  // The `error_code` overload reports a failed read through `ec` instead of throwing, which lets
  // it become an ordinary `Result` error.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

}  // namespace orvane::commands::version
