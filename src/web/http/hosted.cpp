#include "web/http/hosted.h"

#include <fmt/format.h>
#include <malloc.h>

#include <memory>
#include <utility>

#include <boost/asio/steady_timer.hpp>

#include "base/log.h"
#include "base/open_files.h"
#include "base/text.h"
#include "client/engine.h"
#include "mcp/tool_runner.h"
#include "web/db/history_guard.h"
#include "web/db/instances.h"
#include "web/http/lanes.h"
#include "web/http/mcp_endpoint.h"
#include "web/http/pages/instance.h"
#include "web/http/service.h"

namespace orvane::web::http {

Result<client::Client> client_for_account(const db::Pool& pool, const crypto::Crypto& crypto, std::int64_t account_id,
                                          std::string_view settings_url, const client::ClientOptions& options,
                                          client::PoolCache* pools) {
  ORVANE_TRY_ASSIGN(auto row, db::get_youtrack_instance(pool, account_id));
  if (!row) return fail(db::YouTrackInstances{}.not_configured_message(settings_url));
  auto opened = crypto.decrypt(row->token_enc);
  if (!opened) {
    log::error(pages::instance::kLogTarget, "stored YouTrack token cannot be opened",
               {{"account_id", account_id}, {"cause", crypto::kUnopenedCause}, {"error", opened.error().to_string()}});
    return fail(Error::caused_by(db::YouTrackInstances{}.unreadable_token_message(settings_url),
                                 std::move(opened).error()));
  }
  const Secret token = std::move(*opened);
  if (!orvane::text::is_valid_utf8(token.expose()))
    return fail(Error("the opened bytes are not a UTF-8 text").context("the stored YouTrack token is not valid UTF-8"));
  if (!pools) return client::Client::create(row->base_url, token.expose(), options);
  auto kept = pools->pool_for(account_id, row->base_url);
  if (!kept) return fail(std::move(kept).error().context("HTTP client init"));
  return client::Client::create(row->base_url, token.expose(), options, std::move(*kept));
}

Result<client::Client> StateAccountClients::client_for_account(std::int64_t account_id,
                                                              mcp::CallReplies replies) const {
  const std::string settings_path = state_->upstream ? state_->upstream->settings_path() : std::string("/instance");
  client::ClientOptions options = upstream_client_options(state_->config);
  if (upstream_timeout_) options.timeout = *upstream_timeout_;
  options.reply_budget = replies.get();
  // SQLite and opening the sealed token: never on the tool call's I/O thread.
  return client::run_blocking_part(blocking_pool(), [&] {
    return http::client_for_account(state_->pool, state_->crypto, account_id,
                                    state_->config.public_url(settings_path), options, pools_.get());
  });
}

namespace {

// Requests to /mcp with a bearer token run through the tool runner, each
// with a cancellation of its own, which expires once the request has run
// for the ledger's call_time.
class McpToolLane final : public ToolLane {
 public:
  explicit McpToolLane(std::shared_ptr<const admission::Ledger> ledger) : ledger_(std::move(ledger)) {}

  boost::asio::awaitable<Response> run(boost::asio::any_io_executor ex,
                                       std::function<Response()> work) const override {
    auto cancellation = std::make_shared<client::Cancellation>();
    client::CancelGroup::Member member(calls_, cancellation);
    // Called off as the request ends; the wait owns nothing of the call.
    boost::asio::steady_timer deadline(ex, ledger_->settings().call_time);
    deadline.async_wait([weak = std::weak_ptr(cancellation)](const boost::system::error_code& ec) {
      if (auto expired = weak.lock(); expired && !ec) expired->cancel(client::Cancellation::Cause::expired);
    });
    co_return co_await mcp::run_tool_work(ex, std::move(work), std::move(cancellation));
  }
  void cancel_all() const override { calls_.cancel_all(); }

 private:
  const std::shared_ptr<const admission::Ledger> ledger_;
  mutable client::CancelGroup calls_;
};

}  // namespace

std::shared_ptr<const ToolLane> mcp_tool_lane(std::shared_ptr<const admission::Ledger> ledger) {
  return std::make_shared<const McpToolLane>(std::move(ledger));
}

Service hosted_service(SharedState state, HttpTransportSettings transport_settings,
                       std::shared_ptr<admission::Ledger> ledger,
                       std::optional<std::chrono::milliseconds> upstream_timeout, mcp::catalog::Writes writes) {
  if (!ledger) ledger = std::make_shared<admission::Ledger>(admission::Settings{});
  auto accounts = std::make_shared<const StateAccountClients>(state, upstream_timeout);
  auto transport = std::make_shared<const StreamableHttpTransport>(
      [accounts, writes]() -> std::shared_ptr<const mcp::ServerHandler> {
        return std::make_shared<const mcp::OrvaneMcpServer>(mcp::OrvaneMcpServer::per_account(accounts, writes));
      },
      transport_settings, std::move(ledger));
  // Weak: the transport's servers hold the state.
  state->mcp_sessions->attach([weak = std::weak_ptr<const StreamableHttpTransport>(transport)](std::int64_t account) {
    auto alive = weak.lock();
    return alive ? alive->end_account(account) : std::size_t{0};
  });
  Router mcp = mcp_router(state, transport_handler(std::move(transport)));
  Router extra = pages::instance::routes(state);
  return build_router(std::move(state), std::move(mcp), std::move(extra));
}

namespace {

// Descriptors the process holds besides its connections, calls and pools:
// the listener, the database, the event loops, the instance checks.
constexpr std::size_t kOwnDescriptors = 100;

// The descriptors the service may hold at most, summed as docs/deployment.md
// sums them: each connection, each connection draining (as many as the
// connections), each call twice (its socket to YouTrack, a second while curl
// tries two addresses), and each pool's kept connections and curl's own,
// for the accounts' pools and one more per call (a dropped pool lives on in
// its call).
std::size_t open_files_needed(const admission::Settings& bounds) {
  constexpr std::size_t per_pool = client::engine::kKeptConnections + client::engine::kPoolOwnDescriptors;
  return 2 * bounds.connections + 2 * bounds.calls + (kAccountPools + bounds.calls) * per_pool + kOwnDescriptors;
}

// A soft limit below what the bounds let clients hold fails accepts and calls
// at random.
void raise_open_files(const admission::Settings& bounds) {
  auto limit = open_files::raise_to_hard_limit();
  const std::size_t needed = open_files_needed(bounds);
  if (!limit) {
    log::warn("orvane_web::web", "the open-file limit cannot be read", {{"error", limit.error().to_string()}});
  } else if (*limit < needed) {
    log::warn("orvane_web::web",
              fmt::format("the open-file limit is below the {} descriptors the service's bounds need: raise it "
                          "(LimitNOFILE= in a systemd unit)",
                          needed),
              {{"limit", *limit}, {"needed", needed}, {"connections", bounds.connections}, {"calls", bounds.calls}});
  }
}

// The large buffers a call holds (its replies, its answer) are mapped and
// unmapped whole, so that the memory counted for them goes back once they
// end: past the first such buffer freed, the allocator would otherwise take
// every one below it (up to 32 MiB) from its heaps, which keep what is freed.
void map_large_buffers() {
  constexpr int kMappedFrom = 256 * 1024;
  // An allocator of its own (a sanitizer's) may refuse it, and keeps its own ways.
  if (mallopt(M_MMAP_THRESHOLD, kMappedFrom) != 1)
    log::debug("orvane_web::web", "the allocator keeps its own threshold for mapping large buffers");
}

}  // namespace

Status run_hosted(HttpConfig config, Environment env, const ShutdownSignal& shutdown, HostedOptions options) {
  raise_open_files(options.admission);
  map_large_buffers();
  ORVANE_TRY_ASSIGN(crypto::Crypto crypto, load_crypto(env));
  ORVANE_TRY_ASSIGN(session::SessionSigner signer, load_signer(env));
  ORVANE_TRY_ASSIGN(db::Pool pool, db::open_pool(config.database_url()));
  auto state = std::make_shared<const AppState>(AppState{std::move(pool), std::move(crypto), std::move(signer),
                                                         std::move(config),
                                                         std::make_shared<const db::YouTrackInstances>()});
  // One ledger of what is held, for the server and the transport alike.
  auto ledger = std::make_shared<admission::Ledger>(options.admission);
  Service service = hosted_service(state, options.transport, ledger, options.upstream_timeout, options.writes);
  if (options.writes == mcp::catalog::Writes::previewed) log::info(mcp::kServerTarget, mcp::kDryRunNotice);
  if (!options.serve.server.tool_lane) options.serve.server.tool_lane = mcp_tool_lane(ledger);
  options.serve.server.ledger = std::move(ledger);
  return serve(state, std::move(service), shutdown, std::move(options.serve));
}

Status serve_hosted(HttpOverrides overrides, Environment env, ShutdownSignal shutdown, HostedOptions options) {
  ORVANE_TRY_ASSIGN(HttpConfig config, load_http_config(overrides, env));
  return run_hosted(std::move(config), std::move(env), shutdown, std::move(options));
}

}  // namespace orvane::web::http
