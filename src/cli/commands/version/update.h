// `version update`: replaces the running executable with a verified build
// from the update channel.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/commands/version/channel.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct UpdateArgs {
  std::optional<std::string> url;
  std::optional<Train> train;
  bool dry_run = false;
  bool force = false;
};

}  // namespace orvane::cli

namespace orvane::commands::version::update {

// The whole update with `executable` as the file to replace: the running
// executable's path in `run`, a scratch copy in tests.
Status install(const cli::UpdateArgs& args, const std::filesystem::path& executable, cli::Context& ctx);

// A probe file can be created (and is removed again) in `dir`. The names
// come from `probe_name`; without it, ".orvane-update-probe-{pid}-{ns}-{n}".
Status check_writable(const std::filesystem::path& dir,
                      const std::function<std::string()>& probe_name = {});
std::string probe_name();

// The download matches the digest published in "{download_url}.sha256";
// returns that digest.
Result<std::string> verify_checksum(std::string_view download, std::string_view download_url);

// The executable path with the extension "new".
std::filesystem::path new_file_path(const std::filesystem::path& executable);

// Puts the content of `new_file` in place of `target` atomically (a
// temporary file beside the target, flushed, renamed over it), keeping the
// target's permissions. Refuses when the content no longer has
// `expected_digest`. `new_file` stays.
Status replace_executable(const std::filesystem::path& new_file, const std::filesystem::path& target,
                          std::string_view expected_digest);

// The trimmed output of `{executable} --version`.
Result<std::string> verify_installed_binary(const std::filesystem::path& executable);

std::string format_update_result(const std::filesystem::path& executable, std::string_view old_text,
                                 std::string_view new_text);

struct Subcommand {
  using Args = cli::UpdateArgs;
  static constexpr std::string_view name = "update";
  static grammar::Command command();
  // Replaces the running executable.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::version::update
