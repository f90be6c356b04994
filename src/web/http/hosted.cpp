#include "mcp/hosted.h"

#include <memory>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "mcp/stdio.h"
#include "mcp/tool_runner.h"
#include "web/db/history_guard.h"
#include "web/db/instances.h"
#include "web/http/mcp_endpoint.h"
#include "web/http/pages/instance.h"

namespace orvane::mcp {

Result<client::Client> StateAccountClients::client_for_account(std::int64_t account_id) const {
  const std::string settings_path = state_->upstream ? state_->upstream->settings_path() : std::string("/instance");
  return web::db::client_for_account(state_->pool, state_->crypto, account_id,
                                     state_->config.public_url(settings_path));
}

namespace hosted {
namespace {

// Requests to /mcp with a bearer token run through the tool runner.
class McpToolLane final : public web::http::ToolLane {
 public:
  boost::asio::awaitable<web::http::Response> run(boost::asio::any_io_executor ex,
                                                  std::function<web::http::Response()> work) const override {
    co_return co_await run_tool_work(ex, std::move(work));
  }
};

}  // namespace

std::shared_ptr<const web::http::ToolLane> tool_lane() { return std::make_shared<const McpToolLane>(); }

web::http::Service build_router(web::SharedState state, HttpTransportSettings transport_settings) {
  auto accounts = std::make_shared<const StateAccountClients>(state);
  auto transport = std::make_shared<const StreamableHttpTransport>(
      [accounts]() -> std::shared_ptr<const ServerHandler> {
        return std::make_shared<const OrvaneMcpServer>(OrvaneMcpServer::per_account(accounts));
      },
      transport_settings);
  web::http::Router mcp = web::http::mcp_router(state, transport_handler(std::move(transport)));
  web::http::Router extra = web::instance::routes(state);
  return web::http::build_router(std::move(state), std::move(mcp), std::move(extra));
}

Status run_http(web::HttpConfig config, const web::http::ShutdownSignal& shutdown, RunOptions options) {
  ORVANE_TRY_ASSIGN(web::crypto::Crypto crypto, web::load_crypto());
  ORVANE_TRY_ASSIGN(web::session::SessionSigner signer, web::load_signer());
  ORVANE_TRY_ASSIGN(web::db::Pool pool, web::db::open_pool(config.database_url()));
  auto state = std::make_shared<const web::AppState>(web::AppState{std::move(pool), std::move(crypto), std::move(signer),
                                                                   std::move(config),
                                                                   std::make_shared<const web::db::YouTrackInstances>()});
  web::http::Service service = build_router(state, options.transport);
  if (!options.serve.server.tool_lane) options.serve.server.tool_lane = tool_lane();
  return web::http::serve(state, std::move(service), shutdown, std::move(options.serve));
}

void wait_for_ctrl_c() {
  boost::asio::io_context io;
  boost::asio::co_spawn(io, shutdown_signal(), boost::asio::detached);
  io.run();
}

}  // namespace hosted

Status serve_http(config::HttpOverrides overrides, web::http::ShutdownSignal shutdown, hosted::RunOptions options) {
  web::HttpOverrides flags{std::move(overrides.bind_addr), std::move(overrides.public_base_url),
                           std::move(overrides.database_url)};
  ORVANE_TRY_ASSIGN(web::HttpConfig config, web::load_http_config(flags));
  if (!shutdown) shutdown = &hosted::wait_for_ctrl_c;
  return hosted::run_http(std::move(config), shutdown, std::move(options));
}

}  // namespace orvane::mcp
