/*
 * Answers whether a newer build exists without changing anything on disk. `run` resolves the base
 * URL and the train, then hands over to one of two paths: the latest train compares checksums, the
 * release train compares semantic versions. Each path gathers its facts first and passes them to a
 * `describe_*` function, which does no I/O and only picks the wording. A registry that cannot be
 * queried still ends in success with a message, whereas a missing asset name or an unparsable
 * running version fails the command.
 */
#include "cli/commands/version/check.h"

#include <fmt/format.h>

#include <ostream>

#include "base/fs.h"
#include "base/log.h"
#include "base/sha256.h"
#include "cli/build_info.h"
#include "cli/commands/version/channel_args.h"
#include "cli/commands/version/running.h"
#include "cli/context.h"

namespace orvane::commands::version::check {
namespace {

// An unreachable channel is an answer, not a failure of the command.
Status report_unreachable(const Error& error, cli::Context& ctx) {
  // Written to the normal output and followed by a success status, so the exit does not signal an
  // error for a failed lookup.
  ctx.out << "Could not check for updates from the package registry: " << error.to_string() << '\n';
  return {};
}

constexpr std::string_view kAbout = "Query the Generic Package registry for whether a newer build is available";

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about(std::string(kAbout))
      .long_about(fmt::format(
          "{}.{}On the release train this compares the running version against the highest published release. "
          "On the latest train it compares the published `latest` checksum against the running binary, because "
          "the version number alone cannot reveal a new `main` build.",
          kAbout, kTrainsHelp))
      .arg(url_arg().into(&cli::CheckArgs::url))
      .arg(train_arg<cli::CheckArgs>(
          "Override which release train to check; defaults to the train this binary was built on"));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  const std::string base = resolve_base(args.url);
  // The baked train name goes in beside the optional `--train` value, so an invocation without the
  // flag still has a train to resolve to.
  if (resolve_train(args.train, cli::update_train_name()) == cli::Train::Latest) return check_latest(base, ctx);
  return check_release(base, ctx);
}

Status check_latest(std::string_view base, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string asset, asset_name_for(base));
  const std::string asset_url = build_download_url(base, asset);
  auto published = fetch_sidecar_digest(asset_url);
  // Two layers are unpacked here: an error means the lookup itself failed and ends the check,
  // while a success holding no digest means there is no sidecar and is left to `describe_latest`.
  if (!published) return report_unreachable(published.error(), ctx);
  const std::optional<std::string> running = running_digest();
  std::optional<BuildMetadata> metadata;
  // Metadata is fetched only when both digests are known and differ, since no other outcome prints
  // it. It stays optional: without it the message merely omits the available build's banner.
  if (running && *published && *running != **published) metadata = available_metadata(asset_url);
  ctx.out << describe_latest(running_banner(), running, *published, metadata) << '\n';
  return {};
}

Status check_release(std::string_view base, cli::Context& ctx) {
  const auto running = semver::parse(cli::package_version());
  // Checked before any request, because without a valid running version there is nothing to
  // compare a published release with.
  if (!running) return fail(fmt::format("running version {} is not valid semver", cli::package_version()));
  ORVANE_TRY_ASSIGN(std::string asset, asset_name_for(base));
  auto latest = fetch_latest_version(base);
  if (!latest) return report_unreachable(latest.error(), ctx);
  std::optional<BuildMetadata> metadata;
  // The extra request is made only for a strictly higher release. Running 1.4.0 with 1.5.0
  // published fetches metadata; with 1.4.0 published it does not.
  if (*latest && **latest > *running) metadata = available_metadata(build_release_url(base, **latest, asset));
  ctx.out << describe_release(*running, running_banner(), *latest, metadata) << '\n';
  return {};
}

std::optional<std::string> running_digest() {
  // Each failure becomes an empty result instead of an error, so `check_latest` can still report
  // that freshness is unknown. The reason for a path or read failure goes to the debug log only.
  auto path = current_executable();
  if (!path) {
    log::debug(kLogTarget, fmt::format("cannot locate the running binary: {}", path.error().to_string()));
    return std::nullopt;
  }
  auto bytes = fs::read_file(*path);
  if (!bytes) {
    log::debug(kLogTarget, fmt::format("cannot read {}: {}", path->string(), bytes.error().to_string()));
    return std::nullopt;
  }
  auto digest = sha256::hex_digest(*bytes);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

std::string describe_latest(std::string_view banner, const std::optional<std::string>& running_digest,
                            const std::optional<std::string>& published_digest,
                            const std::optional<BuildMetadata>& metadata) {
  // The missing cases come first because the comparison below dereferences both digests. When both
  // are absent, the missing sidecar is the one reported.
  if (!published_digest)
    return fmt::format(
        "Could not determine freshness on the latest train (running {}): the published `latest` build has no "
        "checksum sidecar to compare against.",
        banner);
  if (!running_digest)
    return fmt::format(
        "Could not determine freshness on the latest train (running {}): the running binary could not be read to "
        "hash it.",
        banner);
  if (*running_digest == *published_digest) return fmt::format("Up to date (latest train).\n  running: {}", banner);
  if (metadata)
    return fmt::format(
        "New build available on the latest train.\n  running:   {}\n  available: {}\nRun `orvane version update` to "
        "install.",
        banner, banner_of(*metadata));
  return fmt::format("New build available on the latest train (running {}).\nRun `orvane version update` to install.",
                     banner);
}

std::string describe_release(const semver::Version& running, std::string_view banner,
                             const std::optional<semver::Version>& latest,
                             const std::optional<BuildMetadata>& metadata) {
  // Uses the same strict comparison as `check_release`, so metadata is present only in this
  // branch. No published release, an equal one and a lower one all fall through to the up-to-date
  // text.
  if (latest && *latest > running) {
    if (metadata)
      return fmt::format(
          "New version available on the release train.\n  running:   {}\n  available: {}\nRun `orvane version "
          "update` to install.",
          banner, banner_of(*metadata));
    return fmt::format("New version available on the release train: {} (running {}).\nRun `orvane version update` to "
                       "install.",
                       latest->to_string(), banner);
  }
  return fmt::format("Up to date (release train).\n  running: {}", banner);
}

}  // namespace orvane::commands::version::check
