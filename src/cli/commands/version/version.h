// `version [show|check|update]`: the executable itself: its banner, whether
// the update channel has a newer build on its train, and replacing it with a
// verified one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/semver.h"
#include "cli/commands/common.h"
#include "cli/commands/version/channel.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct VersionShowArgs {};
struct CheckArgs {
  std::optional<std::string> url;
  std::optional<Train> train;
};
struct UpdateArgs {
  std::optional<std::string> url;
  std::optional<Train> train;
  bool dry_run = false;
  bool force = false;
};
using VersionCommands = std::variant<VersionShowArgs, CheckArgs, UpdateArgs>;

}  // namespace orvane::cli

namespace orvane::commands::version {

// No sub-command and `show` print the banner; the others check or update.
Status run(const std::optional<cli::VersionCommands>& command, cli::Context& ctx);

// "orvane {banner}" and, unless quiet, the hint to check for a new version.
void show(cli::Context& ctx);

// The banner formatted from the build-time values.
std::string running_banner();

// The path of the running executable as the system reports it.
Result<std::filesystem::path> current_executable();

namespace check {

Status run(const cli::CheckArgs& args, cli::Context& ctx);
// The latest train, judged by the published checksum.
Status check_latest(std::string_view base, cli::Context& ctx);
// The release train, judged by semantic version.
Status check_release(std::string_view base, cli::Context& ctx);

// SHA-256 of the running executable's file; none when it cannot be read.
std::optional<std::string> running_digest();

std::string describe_latest(std::string_view banner, const std::optional<std::string>& running_digest,
                            const std::optional<std::string>& published_digest,
                            const std::optional<BuildMetadata>& metadata);
std::string describe_release(const semver::Version& running, std::string_view banner,
                             const std::optional<semver::Version>& latest,
                             const std::optional<BuildMetadata>& metadata);

}  // namespace check

namespace update {

// Replaces the running executable.
Status run(const cli::UpdateArgs& args, cli::Context& ctx);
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

}  // namespace update

struct Family {
  using Args = std::optional<cli::VersionCommands>;
  static constexpr std::string_view name = "version";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::version
