// The hosted multi-user service: each account's YouTrack client from its
// stored instance, the complete router with /mcp, and the start-up that
// `mcp serve` runs (settings and keys, database, state, router, serving
// until SIGTERM, Ctrl-C or SIGHUP).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "client/client.h"
#include "client/pool_cache.h"
#include "mcp/server.h"
#include "web/crypto.h"
#include "web/db/pool.h"
#include "web/http/admission.h"
#include "web/http/app_state.h"
#include "web/http/mcp_transport.h"
#include "web/http/serve.h"

namespace orvane::web::http {

// The REST client of `account_id`'s stored instance, built anew for every
// call with `options`; on the pool `pools` keeps for the account's instance
// when given. `settings_url` is the absolute URL of the instance
// page (named in the error of an account without a binding). The token is
// opened only into the client. Errors: "fetching youtrack instance", the
// not-configured sentence, the sentence of a token that no longer opens
// (over Crypto::decrypt's error), "the stored YouTrack token is not valid
// UTF-8", or Client::create's "HTTP client init" or refusal of the stored
// base URL.
Result<client::Client> client_for_account(const db::Pool& pool, const crypto::Crypto& crypto, std::int64_t account_id,
                                          std::string_view settings_url, const client::ClientOptions& options,
                                          client::PoolCache* pools = nullptr);

// Connection pools kept for the accounts' instances at once.
constexpr std::size_t kAccountPools = 256;

// Per-call clients over the service's state: the account's row of
// youtrack_instances with its token opened under the master key, reaching
// only the addresses the settings allow. The calls of one account share a
// connection pool, so they reuse its connections rather than each setting up
// its own (over TLS, a handshake each).
class StateAccountClients final : public mcp::AccountClients {
 public:
  // `upstream_timeout`: each request's limit in place of the client's own.
  explicit StateAccountClients(SharedState state,
                               std::optional<std::chrono::milliseconds> upstream_timeout = std::nullopt)
      : state_(std::move(state)), upstream_timeout_(upstream_timeout) {}
  Result<client::Client> client_for_account(std::int64_t account_id, mcp::CallReplies replies) const override;

 private:
  SharedState state_;
  std::optional<std::chrono::milliseconds> upstream_timeout_;
  // One per account instance in use; idle ones are dropped, and with them
  // their connections.
  std::shared_ptr<client::PoolCache> pools_ =
      std::make_shared<client::PoolCache>(kAccountPools, std::chrono::minutes(5));
};

// The complete router: the web package's routes, /mcp (bearer check, Host
// and Origin checks, then the transport with one server value per session,
// admitting calls within `ledger`, null: one of its own under the default
// bounds) and the instance pages. The transport is the one that
// `state->mcp_sessions` ends an account's sessions in.
Service hosted_service(SharedState state, HttpTransportSettings transport = {},
                       std::shared_ptr<admission::Ledger> ledger = nullptr,
                       std::optional<std::chrono::milliseconds> upstream_timeout = std::nullopt,
                       mcp::catalog::Writes writes = mcp::catalog::Writes::as_asked);

// The HTTP server's lane for /mcp requests: run_tool_work, each request's
// waits on YouTrack cut once it has run for the ledger's call_time (the
// transport answers such a call with that bound's error).
std::shared_ptr<const ToolLane> mcp_tool_lane(std::shared_ptr<const admission::Ledger> ledger);

struct HostedOptions {
  ServeOptions serve;
  HttpTransportSettings transport;
  // The one record of what the service admits at once, for the server and
  // the transport alike.
  admission::Settings admission;
  // Each YouTrack request's limit in place of the client's own 10 s: for
  // tests whose calls must outlive a slow machine's steps.
  std::optional<std::chrono::milliseconds> upstream_timeout;
  // Previewed: the process's --dry-run, for every account's calls.
  mcp::catalog::Writes writes = mcp::catalog::Writes::as_asked;
};

// From the loaded settings: the open-file limit raised to the hard one (a
// warning when it stays below what the bounds need), the keys (taken out of
// `env`), the database (with the history guard), the state, the router,
// then serving until `shutdown` asks the service to stop.
Status run_hosted(HttpConfig config, Environment env, const ShutdownSignal& shutdown, HostedOptions options = {});

// The whole `mcp serve` service, its settings from the flags and `env`;
// `shutdown` defaults to the stop signals (SIGTERM, Ctrl-C, SIGHUP).
Status serve_hosted(HttpOverrides overrides, Environment env, ShutdownSignal shutdown = {},
                    HostedOptions options = {});

}  // namespace orvane::web::http
