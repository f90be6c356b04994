/*
 * Builds the web service's configuration and its two keys at startup from command-line overrides
 * and the environment. For most settings a flag wins over its variable and a default fills in
 * where there is one; the keys come from the environment alone and are taken out of it as they are
 * read. Bad values come back as errors that name the setting, so the caller can stop before
 * serving. The remaining functions derive the upstream client's options and the public host and
 * port from what was configured.
 */
#include "web/http/app_state.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/url.h"
#include "web/db/common.h"

namespace orvane::web {
namespace {

constexpr const char* kUpstreamAllowVariable = "ORVANE_MCP_UPSTREAM_ALLOW";
constexpr const char* kRefreshGraceVariable = "ORVANE_MCP_REFRESH_GRACE";
constexpr std::size_t kUpstreamErrorBodyBytes = 4096;

// A variable that is unset or not valid UTF-8 counts as absent.
Result<std::string> present(std::optional<std::string> value) {
  // The two reasons stay apart because key_from_env reports them as the cause of its error;
  // flag_or_env drops them.
  if (!value) return fail("environment variable not found");
  if (!text::is_valid_utf8(*value)) return fail("environment variable was not valid unicode");
  return std::move(*value);
}

std::optional<std::string> flag_or_env(const std::optional<std::string>& flag, const Environment& env,
                                       const char* name) {
  // A flag that is given wins even when empty. A variable that is not valid UTF-8 is passed over
  // without an error, so the caller's default applies.
  if (flag) return flag;
  if (auto value = present(env.get(name))) return *value;
  return std::nullopt;
}

// The key is read once and taken out of the environment, so that neither
// child processes nor a later look at the environment find it.
Result<Secret> key_from_env(Environment& env, const char* name, bool master) {
  // Taken before it is checked, so the variable is gone even when the key turns out to be
  // unusable.
  auto value = present(env.take(name));
  if (!value)
    return fail(Error::caused_by(
        fmt::format("{} is required and is not generated; mint one with `openssl rand -base64 32` and set it in "
                    "the environment",
                    name),
        value.error()));
  const Secret text(std::move(*value));
  return master ? crypto::decode_master_key(text.expose(), name) : session::decode_session_key(text.expose(), name);
}

// A whole number of seconds, 0 to kMaxRefreshGrace.
Result<std::chrono::seconds> parse_refresh_grace(std::string_view text) {
  // At most two digits reach std::stoi, so it can neither throw nor overflow. "05" is read as 5,
  // while "", "+5" and "100" become -1 and are refused below.
  const bool digits = !text.empty() && text.size() <= 2 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int seconds = digits ? std::stoi(std::string(text)) : -1;
  if (seconds < 0 || seconds > kMaxRefreshGrace.count())
    return fail(fmt::format("the refresh-token grace (--refresh-grace or {}) must be a whole number of seconds from 0 "
                            "to {}, not \"{}\"",
                            kRefreshGraceVariable, kMaxRefreshGrace.count(), text));
  return std::chrono::seconds(seconds);
}

}  // namespace

// Trailing slashes are cut from the base URL here, because public_url puts in the one slash
// between base and path.
HttpConfig::HttpConfig(std::string bind_addr, std::string database_url, std::string public_base_url,
                       std::optional<std::string> admin_email, std::vector<client::Network> upstream_allow,
                       std::chrono::seconds refresh_grace)
    : bind_addr_(std::move(bind_addr)),
      database_url_(std::move(database_url)),
      public_base_url_(std::move(public_base_url)),
      admin_email_(std::move(admin_email)),
      upstream_allow_(std::move(upstream_allow)),
      refresh_grace_(refresh_grace) {
  while (!public_base_url_.empty() && public_base_url_.back() == '/') public_base_url_.pop_back();
}

// Joins with exactly one slash however the parts are written: a base ending in "/" and the path
// "//login" give "/login" after the base. An empty path gives the base with a slash.
std::string HttpConfig::public_url(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return fmt::format("{}/{}", public_base_url_, path);
}

client::ClientOptions upstream_client_options(const HttpConfig& config) {
  client::ClientOptions options;
  // The hint begins with "; " so that it can follow on from the text of an error, and names the
  // flag and the variable that lift the restriction.
  options.address_policy = client::AddressPolicy{
      config.upstream_allow(),
      fmt::format("; the operator of this service can allow its network with --upstream-allow or {}",
                  kUpstreamAllowVariable)};
  options.max_error_body_text = kUpstreamErrorBodyBytes;
  return options;
}

// The host, with ":port" only when the parsed URL has a port; nothing when the URL does not parse
// or names no host.
std::optional<std::string> public_authority(std::string_view public_base_url) {
  auto parsed = url::parse(public_base_url);
  if (!parsed || parsed->host_kind == url::HostKind::None || parsed->host.empty()) return std::nullopt;
  if (parsed->port) return fmt::format("{}:{}", parsed->host, *parsed->port);
  return parsed->host;
}

Result<HttpConfig> load_http_config(const HttpOverrides& overrides, const Environment& env) {
  auto base = flag_or_env(overrides.public_base_url, env, "ORVANE_MCP_PUBLIC_BASE_URL");
  if (!base) return fail("public base URL is required (pass --public-base-url or set ORVANE_MCP_PUBLIC_BASE_URL)");
  // Parsed only as a check; the text itself is what gets stored. User info is redacted because the
  // error may be logged, and the URL could hold a password.
  if (auto parsed = url::parse(*base); !parsed)
    return fail(Error::caused_by(fmt::format("public base URL is not a valid URL: {}", url::redact_userinfo(*base)), parsed.error()));
  auto bind = flag_or_env(overrides.bind_addr, env, "ORVANE_MCP_BIND_ADDR").value_or("0.0.0.0:8080");
  auto database = flag_or_env(overrides.database_url, env, "ORVANE_MCP_DATABASE_URL").value_or("sqlite://orvane-mcp.db");
  std::optional<std::string> admin;
  // Read from the environment only, with no flag. A value that normalizes to nothing counts as no
  // administrator.
  if (auto value = present(env.get("ORVANE_MCP_ADMIN_EMAIL"))) {
    auto normalized = db::normalize_email(*value);
    if (!normalized.empty()) admin = std::move(normalized);
  }
  std::vector<client::Network> allowed;
  // Without a list, `allowed` stays empty. A list that does not parse stops the load, so a typing
  // error is not taken for an empty list.
  if (auto list = flag_or_env(overrides.upstream_allow, env, kUpstreamAllowVariable)) {
    auto parsed = client::parse_networks(*list);
    if (!parsed)
      return fail(Error::caused_by(
          fmt::format("the upstream allow-list (--upstream-allow or {}) is not valid", kUpstreamAllowVariable),
          parsed.error()));
    allowed = std::move(*parsed);
  }
  auto grace = kDefaultRefreshGrace;
  // The default holds only when neither flag nor variable is set; a malformed value is an error
  // and does not fall back to it.
  if (auto text = flag_or_env(overrides.refresh_grace, env, kRefreshGraceVariable)) {
    ORVANE_TRY_ASSIGN(grace, parse_refresh_grace(*text));
  }
  return HttpConfig(std::move(bind), std::move(database), std::move(*base), std::move(admin), std::move(allowed),
                    grace);
}

// Works once per environment: reading removes the key, so a second call fails as if it had never
// been set.
Result<crypto::Crypto> load_crypto(Environment& env) {
  ORVANE_TRY_ASSIGN(auto key, key_from_env(env, "ORVANE_MCP_MASTER_KEY", true));
  return crypto::Crypto(std::move(key));
}

// Reads its own variable, also only once; the `false` picks the session key's decoder over the
// master key's.
Result<session::SessionSigner> load_signer(Environment& env) {
  ORVANE_TRY_ASSIGN(auto key, key_from_env(env, "ORVANE_MCP_SESSION_KEY", false));
  return session::SessionSigner(std::move(key));
}

}  // namespace orvane::web
