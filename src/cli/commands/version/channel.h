// The update channel: a generic package registry where every build of the
// program is published. Where it is, how its URLs are formed, its version
// list and the ".sha256" and ".json" sidecars beside each asset. Every request
// is one unauthenticated GET through a client of its own, never retried.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/semver.h"

namespace orvane::cli {

enum class Train { Release, Latest };

}  // namespace orvane::cli

namespace orvane::commands::version {

inline constexpr std::string_view kLogTarget = "orvane::commands::version";

// One element of the registry's version list.
struct PackageEntry {
  std::string name;
  std::string version;
};

// The ".json" sidecar published beside an asset.
struct BuildMetadata {
  std::string version;
  std::string commit;
  std::string build_date;
};

// "{version} ({commit}, built {build_date})".
std::string banner_of(const BuildMetadata& metadata);

// The trimmed `--url` value when it is not empty, else the build-time base.
std::string resolve_base(const std::optional<std::string>& url);
// The given train; else release only when `default_train` is exactly "release".
cli::Train resolve_train(std::optional<cli::Train> train, std::string_view default_train);

// The file name of this platform's executable in a package version; none
// where no build is published.
std::optional<std::string_view> asset_name();
// The asset name, or "no prebuilt binary published for the current platform at {base}".
Result<std::string> asset_name_for(std::string_view base);

// The part after the last "/" once trailing "/" are removed.
std::string base_package_name(std::string_view base);
// "{origin}/api/v1/packages/{owner}?type=generic&q={package}".
Result<std::string> build_version_list_url(std::string_view base);
// "{base}/latest/{asset}".
std::string build_download_url(std::string_view base, std::string_view asset);
// "{base}/v{version}/{asset}".
std::string build_release_url(std::string_view base, const semver::Version& version, std::string_view asset);

// One leading "v" dropped, the rest parsed as a semantic version.
std::optional<semver::Version> parse_published_version(std::string_view text);
// The highest parsable version among the entries named `package` (every
// entry when no name is given).
std::optional<semver::Version> max_published_version(const std::vector<PackageEntry>& entries,
                                                     const std::optional<std::string>& package);

// The highest published release of the base's package, or none.
Result<std::optional<semver::Version>> fetch_latest_version(std::string_view base);
// The digest in "{asset_url}.sha256"; none when it is missing or holds none.
Result<std::optional<std::string>> fetch_sidecar_digest(std::string_view asset_url);
// The record in "{asset_url}.json"; none when it is missing or does not decode.
Result<std::optional<BuildMetadata>> fetch_build_metadata(std::string_view asset_url);
// As fetch_build_metadata, with a failure logged as a warning and read as none.
std::optional<BuildMetadata> available_metadata(std::string_view asset_url);

// The first run of non-white-space characters (Unicode white space); empty when none.
std::string_view first_word(std::string_view text);

// One plain GET. A reply outside 200-299 is still a reply; only a request
// that gets no answer fails, with the context "GET {url}".
struct HttpReply {
  int status = 0;  // the exact code outside 200-299; 200 for any success
  std::string body;
};
Result<HttpReply> http_get(std::string_view url);
// "HTTP 404 Not Found from {url}": the status as an error cause.
Error status_error(const HttpReply& reply, std::string_view url);

namespace update {

// The digest of a ".sha256" sidecar: after the last "=" (the tagged layout),
// else the first line that starts with one; 64 lower-case hexadecimal characters.
std::optional<std::string> parse_sha256_sidecar(std::string_view text);
// The first word of `text`, lower-cased, when it is 64 hexadecimal digits.
std::optional<std::string> first_hex_64(std::string_view text);

}  // namespace update

}  // namespace orvane::commands::version
