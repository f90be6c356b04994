// The hosted multi-user service: each account's YouTrack client from its
// stored instance, the complete router with /mcp, and the start-up that
// `mcp serve` runs (settings and keys, database, state, router, serving
// until Ctrl-C or SIGTERM).
#pragma once

#include <cstdint>
#include <functional>

#include "base/error.h"
#include "client/client.h"
#include "mcp/config.h"
#include "mcp/http_transport.h"
#include "mcp/server.h"
#include "web/http/app_state.h"
#include "web/http/serve.h"

namespace orvane::mcp {

// Per-call clients over the service's state: the account's row of
// youtrack_instances with its token opened under the master key.
class StateAccountClients final : public AccountClients {
 public:
  explicit StateAccountClients(web::SharedState state) : state_(std::move(state)) {}
  Result<client::Client> client_for_account(std::int64_t account_id) const override;

 private:
  web::SharedState state_;
};

namespace hosted {

// The complete router: the web package's routes, /mcp (bearer check, Host
// and Origin checks, then the transport with one server value per session)
// and the instance pages.
web::http::Service build_router(web::SharedState state, HttpTransportSettings transport = {});

// The HTTP server's lane for /mcp requests: run_tool_work.
std::shared_ptr<const web::http::ToolLane> tool_lane();

struct RunOptions {
  web::http::ServeOptions serve;
  HttpTransportSettings transport;
};

// From the loaded settings: the keys, the database (with the history guard),
// the state, the router, then serving until `shutdown` returns.
Status run_http(web::HttpConfig config, const web::http::ShutdownSignal& shutdown, RunOptions options = {});

// Blocks until the process receives Ctrl-C or SIGTERM.
void wait_for_ctrl_c();

}  // namespace hosted

// The whole `mcp serve` service; `shutdown` defaults to Ctrl-C.
Status serve_http(config::HttpOverrides overrides, web::http::ShutdownSignal shutdown = {},
                  hosted::RunOptions options = {});

}  // namespace orvane::mcp
