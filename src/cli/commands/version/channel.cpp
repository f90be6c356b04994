/*
 * Forms the update channel's URLs, fetches what lies behind them and picks versions and digests
 * out of the replies. A base URL leads to the version list or to an asset URL, and an asset URL
 * with ".sha256" or ".json" appended leads to its sidecar. The fetchers share http_get and keep
 * two outcomes apart: an error for a request that got no answer, and an empty optional for data
 * that is not there. URLs in messages pass through redact_userinfo, since a base may carry
 * credentials.
 */
#include "cli/commands/version/channel.h"

#include <fmt/format.h>

#include <chrono>

#include "base/hex.h"
#include "base/log.h"
#include "base/record_codec.h"
#include "base/text.h"
#include "base/url.h"
#include "cli/build_info.h"
#include "client/client.h"
#include "client/http_status.h"

namespace orvane::commands::version {

// Both fields are required, so one entry lacking a name or version fails the decoding of the whole
// list.
constexpr auto describe(record::Of<PackageEntry>) {
  using namespace record;
  return schema<PackageEntry>("PackageEntry", field("name", &PackageEntry::name, required),
                              field("version", &PackageEntry::version, required));
}

constexpr auto describe(record::Of<BuildMetadata>) {
  using namespace record;
  return schema<BuildMetadata>("BuildMetadata", field("version", &BuildMetadata::version, required),
                               field("commit", &BuildMetadata::commit, required),
                               field("build_date", &BuildMetadata::build_date, required));
}

}  // namespace orvane::commands::version

ORVANE_RECORD_INPUT(orvane::commands::version::PackageEntry);
ORVANE_RECORD_INPUT(orvane::commands::version::BuildMetadata);

namespace orvane::commands::version {
namespace {

// Removes every trailing slash, so "x//" becomes "x" and joining with "/" later does not double
// it. The result views the caller's text and is valid only as long as that is.
std::string_view without_trailing_slashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string banner_of(const BuildMetadata& m) {
  return fmt::format("{} ({}, built {})", m.version, m.commit, m.build_date);
}

// A value of white space alone counts as not given and falls back to the build-time base.
std::string resolve_base(const std::optional<std::string>& url) {
  if (url) {
    std::string_view trimmed = text::trim(*url);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(cli::update_base_url());
}

cli::Train resolve_train(std::optional<cli::Train> train, std::string_view default_train) {
  if (train) return *train;
  return default_train == "release" ? cli::Train::Release : cli::Train::Latest;
}

// Chosen by the preprocessor, so it reflects the target the program was built for, not the machine
// it runs on. Windows tests two macros because compilers name x86-64 differently.
std::optional<std::string_view> asset_name() {
#if defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
  return "orvane-windows-x86_64.exe";
#elif defined(__linux__) && defined(__x86_64__)
  return "orvane-linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "orvane-linux-aarch64";
#elif defined(__APPLE__) && defined(__x86_64__)
  return "orvane-macos-x86_64";
#elif defined(__APPLE__) && defined(__aarch64__)
  return "orvane-macos-aarch64";
#else
  return std::nullopt;
#endif
}

Result<std::string> asset_name_for(std::string_view base) {
  if (auto name = asset_name()) return std::string(*name);
  return fail(fmt::format("no prebuilt binary published for the current platform at {}", url::redact_userinfo(base)));
}

std::string base_package_name(std::string_view base) {
  std::string_view b = without_trailing_slashes(base);
  std::size_t slash = b.rfind('/');
  return std::string(slash == std::string_view::npos ? b : b.substr(slash + 1));
}

Result<std::string> build_version_list_url(std::string_view base) {
  constexpr std::string_view kMarker = "/api/packages/";
  std::string_view b = without_trailing_slashes(base);
  std::size_t at = b.find(kMarker);
  if (at == std::string_view::npos)
    return fail(fmt::format("update base {} is not a Generic Package URL (missing /api/packages/)",
                            url::redact_userinfo(base)));
  std::string_view origin = b.substr(0, at);
  std::string_view rest = b.substr(at + kMarker.size());
  std::vector<std::string_view> parts;
  // Empty segments are kept, so "acme//generic/app" yields four parts and is refused below. The
  // last segment has no slash: substr with npos takes the rest and the loop ends.
  for (;;) {
    std::size_t slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.size() != 3 || parts[0].empty() || parts[1] != "generic" || parts[2].empty())
    return fail(fmt::format("update base {} is not of the form https://<host>/api/packages/<owner>/generic/<name>",
                            url::redact_userinfo(base)));
  return fmt::format("{}/api/v1/packages/{}?type=generic&q={}", origin, parts[0], parts[2]);
}

std::string build_download_url(std::string_view base, std::string_view asset) {
  return fmt::format("{}/latest/{}", without_trailing_slashes(base), asset);
}

std::string build_release_url(std::string_view base, const semver::Version& version, std::string_view asset) {
  return fmt::format("{}/v{}/{}", without_trailing_slashes(base), version.to_string(), asset);
}

std::optional<semver::Version> parse_published_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  return semver::parse(text);
}

// Entries whose version does not parse are skipped rather than treated as errors. "v1.9.0",
// "latest" and "1.10.0" give 1.10.0, since the comparison is by version and not by text.
std::optional<semver::Version> max_published_version(const std::vector<PackageEntry>& entries,
                                                     const std::optional<std::string>& package) {
  std::optional<semver::Version> best;
  for (const auto& entry : entries) {
    if (package && entry.name != *package) continue;
    auto v = parse_published_version(entry.version);
    if (v && (!best || *v > *best)) best = std::move(v);
  }
  return best;
}

Result<HttpReply> http_get(std::string_view url) {
  // A client of its own for each request: no token, no time limit, no retry.
  ORVANE_TRY_ASSIGN(client::Client http,
                    client::Client::create("", "", client::ClientOptions{std::chrono::milliseconds(0)}));
  // get_once reports a non-success status as an error, so the branches below turn that back into a
  // reply. Just the errors without a status stay failures.
  auto body = http.get_once(url, "*/*");
  if (body) return HttpReply{200, std::move(*body)};
  const client::ClientError& e = body.error();
  if (const auto* status = e.as_status()) return HttpReply{status->status, status->body};
  return fail(Error(e.cause().value_or(e.message())).context(fmt::format("GET {}", url::redact_userinfo(url))));
}

Error status_error(const HttpReply& reply, std::string_view url) {
  return Error(fmt::format("HTTP {} from {}", client::status_text(static_cast<std::uint16_t>(reply.status)),
                           url::redact_userinfo(url)));
}

Result<std::optional<semver::Version>> fetch_latest_version(std::string_view base) {
  ORVANE_TRY_ASSIGN(std::string list_url, build_version_list_url(base));
  ORVANE_TRY_ASSIGN(HttpReply reply, http_get(list_url));
  // An HTTP error is reported by its status here, before its body could be mistaken for a
  // malformed list.
  if (reply.status >= 400 && reply.status <= 599)
    return fail(status_error(reply, list_url).context(fmt::format("version list {}", url::redact_userinfo(list_url))));
  auto entries = record::decode<std::vector<PackageEntry>>(reply.body);
  if (!entries)
    return fail(
        std::move(entries).error().context(fmt::format("parse version list from {}", url::redact_userinfo(list_url))));
  // Filters by exact name again, so the result does not depend on how loosely the server matches
  // `q`.
  return max_published_version(*entries, base_package_name(base));
}

Result<std::optional<std::string>> fetch_sidecar_digest(std::string_view asset_url) {
  const std::string url = fmt::format("{}.sha256", asset_url);
  ORVANE_TRY_ASSIGN(HttpReply reply, http_get(url));
  // A status outside 200-299 means no sidecar, whatever the code, and is logged at debug level;
  // the caller sees an empty value, not an error.
  if (reply.status < 200 || reply.status > 299) {
    log::debug(kLogTarget, fmt::format("no checksum sidecar at {} (HTTP {})", url::redact_userinfo(url),
                                       client::status_text(static_cast<std::uint16_t>(reply.status))));
    return std::optional<std::string>();
  }
  return update::parse_sha256_sidecar(text::to_valid_utf8(reply.body));
}

// Fails only when the request gets no answer. A refused request and a body that does not decode
// both end as an empty value with a debug message.
Result<std::optional<BuildMetadata>> fetch_build_metadata(std::string_view asset_url) {
  const std::string url = fmt::format("{}.json", asset_url);
  ORVANE_TRY_ASSIGN(HttpReply reply, http_get(url));
  if (reply.status < 200 || reply.status > 299) {
    log::debug(kLogTarget, fmt::format("no build metadata at {} (HTTP {})", url::redact_userinfo(url),
                                       client::status_text(static_cast<std::uint16_t>(reply.status))));
    return std::optional<BuildMetadata>();
  }
  auto metadata = record::decode<BuildMetadata>(text::to_valid_utf8(reply.body));
  if (!metadata) {
    log::debug(kLogTarget, fmt::format("build metadata at {} does not parse: {}", url::redact_userinfo(url),
                                       metadata.error().to_string()));
    return std::optional<BuildMetadata>();
  }
  return std::optional<BuildMetadata>(std::move(*metadata));
}

// For callers that can go on without metadata: the remaining failure of fetch_build_metadata
// becomes a warning.
std::optional<BuildMetadata> available_metadata(std::string_view asset_url) {
  auto metadata = fetch_build_metadata(asset_url);
  if (metadata) return std::move(*metadata);
  log::warn(kLogTarget, fmt::format("could not read the build metadata beside {}: {}", url::redact_userinfo(asset_url),
                                    metadata.error().to_string()));
  return std::nullopt;
}

// Measures the word in bytes but steps by whole characters, so a multi-byte character is not cut.
// The result is a view into `text`.
std::string_view first_word(std::string_view text) {
  std::string_view s = text::trim_start(text);
  std::size_t i = 0;
  while (i < s.size()) {
    // A character is white space when trimming from it moves past it.
    if (text::trim_start(s.substr(i)).data() != s.data() + i) break;
    i = text::next_char_end(s, i);
  }
  return s.substr(0, i);
}

namespace update {

// Looks at the first word alone, so the file name after a digest does not matter. The length is
// tested first: 63 or 65 digits are refused.
std::optional<std::string> first_hex_64(std::string_view text) {
  std::string word = text::ascii_lower(first_word(text));
  if (word.size() != 64) return std::nullopt;
  for (char c : word)
    if (hex::digit_value(c) < 0) return std::nullopt;
  return word;
}

// Handles both layouts. "SHA256 (app) = <digest>" is read after its last "="; "<digest>  app" has
// none and goes to the line scan. Text after an "=" that is not a digest also falls through to the
// scan, so an "=" in a file name does no harm.
std::optional<std::string> parse_sha256_sidecar(std::string_view text) {
  if (std::size_t eq = text.rfind('='); eq != std::string_view::npos) {
    if (auto digest = first_hex_64(text::trim(text.substr(eq + 1)))) return digest;
  }
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Drops the carriage return left by CRLF line ends.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto digest = first_hex_64(text::trim(line))) return digest;
    if (nl == std::string_view::npos) break;
    // Removes the line with its newline, so each pass shortens the text and the loop ends.
    text.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

}  // namespace update

}  // namespace orvane::commands::version
