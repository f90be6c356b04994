// The hosted service's settings and the state every handler shares.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/error.h"
#include "client/address_policy.h"
#include "client/client.h"
#include "web/attempt_limit.h"
#include "web/crypto.h"
#include "web/db/pool.h"
#include "web/http/account_sessions.h"
#include "web/session.h"
#include "web/upstream.h"

namespace orvane::web {

// How long after its rotation a refresh token may be presented again by its
// own client (concurrent refreshes, a retry after a lost answer) without being
// taken for a stolen copy.
inline constexpr std::chrono::seconds kDefaultRefreshGrace{30};
inline constexpr std::chrono::seconds kMaxRefreshGrace{60};

class HttpConfig {
 public:
  // Stores the values; every trailing "/" of the public base URL is dropped.
  HttpConfig(std::string bind_addr, std::string database_url, std::string public_base_url,
             std::optional<std::string> admin_email, std::vector<client::Network> upstream_allow = {},
             std::chrono::seconds refresh_grace = kDefaultRefreshGrace);

  const std::string& bind_addr() const { return bind_addr_; }
  const std::string& database_url() const { return database_url_; }
  const std::string& public_base_url() const { return public_base_url_; }
  const std::optional<std::string>& admin_email() const { return admin_email_; }
  // The networks YouTrack instances may be reached on besides public ones.
  const std::vector<client::Network>& upstream_allow() const { return upstream_allow_; }
  std::chrono::seconds refresh_grace() const { return refresh_grace_; }

  // The base URL, one "/", and `path` without its leading "/".
  std::string public_url(std::string_view path) const;

 private:
  std::string bind_addr_;
  std::string database_url_;
  std::string public_base_url_;
  std::optional<std::string> admin_email_;
  std::vector<client::Network> upstream_allow_;
  std::chrono::seconds refresh_grace_;
};

// The options of every client the service builds for an account's instance:
// public addresses and the allowed networks only, and error replies cut to
// 4 KiB before they reach a tool's answer.
client::ClientOptions upstream_client_options(const HttpConfig& config);

// The host (IPv6 in brackets) of `public_base_url`, with ":port" when the URL
// names a non-default port; nothing when it does not parse or has no host.
std::optional<std::string> public_authority(std::string_view public_base_url);

// The flag values of `mcp serve`; absent when the flag was not given.
struct HttpOverrides {
  std::optional<std::string> bind_addr{};
  std::optional<std::string> public_base_url{};
  std::optional<std::string> database_url{};
  std::optional<std::string> upstream_allow{};
  std::optional<std::string> refresh_grace{};
};

// Flags first, then ORVANE_MCP_* variables of `env`, then defaults.
Result<HttpConfig> load_http_config(const HttpOverrides& overrides, const Environment& env);
// From ORVANE_MCP_MASTER_KEY / ORVANE_MCP_SESSION_KEY, taken out of `env`;
// never generated.
Result<crypto::Crypto> load_crypto(Environment& env);
Result<session::SessionSigner> load_signer(Environment& env);

// Built once at start-up, then only read; shared by one pointer. The
// attempt counts and the reach to the MCP sessions are the parts that
// change, behind their own locks.
struct AppState {
  db::Pool pool;
  crypto::Crypto crypto;
  session::SessionSigner signer;
  HttpConfig config;
  std::shared_ptr<const UpstreamDirectory> upstream;
  // By account id.
  std::shared_ptr<AttemptLimit> code_attempts = std::make_shared<AttemptLimit>(kMaxCodeAttempts, kAttemptWindow);
  // By the address a sign-in names (normalised), whether an account has it or not.
  std::shared_ptr<AttemptLimit> password_attempts =
      std::make_shared<AttemptLimit>(kMaxPasswordAttempts, kAttemptWindow, kPasswordAddressCapacity);
  // What a ban, a forced sign-out or a deletion ends besides the stored rows.
  std::shared_ptr<http::AccountSessions> mcp_sessions = std::make_shared<http::AccountSessions>();
};

using SharedState = std::shared_ptr<const AppState>;

}  // namespace orvane::web
