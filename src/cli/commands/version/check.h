// `version check`: whether the update channel has a newer build on the
// running executable's train.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/semver.h"
#include "cli/commands/version/channel.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct CheckArgs {
  std::optional<std::string> url;
  std::optional<Train> train;
};

}  // namespace orvane::cli

namespace orvane::commands::version::check {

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

struct Subcommand {
  using Args = cli::CheckArgs;
  static constexpr std::string_view name = "check";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::version::check
