#include "web/http/serve.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/shutdown_signal.h"
#include "web/http/sweep.h"

namespace orvane::web::http {
namespace {

constexpr std::string_view kTarget = "orvane_web::web";

// The requests to stop as they come: the first starts the drain, each
// further one cuts it short. Each is logged with what is still in progress.
class StopRequests {
 public:
  explicit StopRequests(HttpServer& server, std::chrono::milliseconds grace) : server_(server), grace_(grace) {}

  void take(std::string_view what) {
    std::lock_guard lock(mutex_);
    if (requests_++ == 0) {
      log::info(kTarget, "received shutdown signal, draining the requests in progress",
                {{"signal", std::string(what)},
                 {"connections", server_.connection_count()},
                 {"calls", server_.call_count()},
                 {"grace_ms", static_cast<std::uint64_t>(grace_.count())}});
      asked_.notify_all();
      return;
    }
    log::info(kTarget, "received shutdown signal again, cutting the calls in progress",
              {{"signal", std::string(what)},
               {"connections", server_.connection_count()},
               {"calls", server_.call_count()}});
    server_.cut_calls();
  }

  // Until the first request.
  void wait() {
    std::unique_lock lock(mutex_);
    asked_.wait(lock, [this] { return requests_ > 0; });
  }

 private:
  HttpServer& server_;
  const std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::size_t requests_ = 0;
};

}  // namespace

ShutdownSignal stop_signals() {
  return [](StopRequest stop) -> std::shared_ptr<void> {
    return std::make_shared<ShutdownSignalThread>(StopSignals::with_hang_up, std::move(stop));
  };
}

ShutdownSignal stop_after(std::function<void()> wait) {
  return [wait = std::move(wait)](StopRequest stop) -> std::shared_ptr<void> {
    return std::make_shared<std::jthread>([wait, stop = std::move(stop)] {
      wait();
      stop("a stop request");
    });
  };
}

Status serve(const SharedState& state, Service service, const ShutdownSignal& shutdown, ServeOptions options) {
  const std::string bind_addr = state->config.bind_addr();
  const std::string public_url = state->config.public_base_url();
  db::Pool sweep_pool = state->pool;
  const auto grace = options.server.drain_grace;
  ORVANE_TRY_ASSIGN(auto server, HttpServer::bind(bind_addr, std::move(service), options.server));
  auto sweep = sweep::spawn_sweep_task(std::move(sweep_pool), options.sweep_period);
  // The address bound, so that port 0 shows the port the system chose.
  log::info(kTarget, "serving MCP web service over HTTP",
            {{"bind_addr", server->local_address()}, {"public", public_url}});
  StopRequests requests(*server, grace);
  {
    // Listened to before the first connection is taken, so that no stop
    // signal finds a service that can be reached but not stopped gracefully;
    // and until the drain has ended, so that a second one cuts it short.
    const ShutdownSignal listen = shutdown ? shutdown : stop_signals();
    auto listening = listen([&requests](std::string_view what) { requests.take(what); });
    server->start();
    if (options.on_bound) options.on_bound(server->port());
    requests.wait();
    server->shutdown();
  }
  sweep.cancel();
  log::info(kTarget, "stopped serving MCP web service over HTTP");
  return {};
}

}  // namespace orvane::web::http
