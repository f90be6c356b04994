#include "web/http/server.h"

#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "base/workers.h"
#include "web/http/lanes.h"
#include "web/http/listener.h"
#include "web/http/session.h"

namespace orvane::web::http {
namespace {

constexpr std::string_view kTarget = "orvane_web::web";

}  // namespace

// The server as its parts: what the sessions share, the io_context, the
// listener; and the drain that stops them in turn.
struct HttpServer::Impl {
  Impl(Service service, ServerOptions options)
      : context(std::move(service), std::move(options)),
        ioc(static_cast<int>(context.options.io_threads)),
        listener(ioc, context) {}

  // Before the io_context: a connection it destroys still reports its end,
  // and a body it frees gives its place back.
  SessionContext context;
  boost::asio::io_context ioc;
  Listener listener;
  std::vector<std::thread> io_threads;
  bool stopped = false;

  // Set by cut_calls(), under the context's mutex.
  bool cut_asked = false;

  // Waits for the connections to close, cutting the calls after the drain
  // grace (or once cut_calls() asks) and closing what is left after the cut
  // grace.
  void drain() {
    const auto& options = context.options;
    auto open = [this] { return context.ledger->connections().held(); };
    bool asked = false;
    {
      std::unique_lock lock(context.mutex);
      context.closed.wait_for(lock, options.drain_grace, [&] { return cut_asked || open() == 0; });
      if (open() == 0) return;
      asked = cut_asked;
    }
    if (!asked)
      log::warn(kTarget, "cutting the calls still running after the drain grace",
                {{"connections", open()}, {"grace_ms", static_cast<std::uint64_t>(options.drain_grace.count())}});
    // Calls waiting on YouTrack would otherwise run their attempts to the
    // end. Cut before their connections close: each resumes on its strand
    // and is answered that the server stopped, as over stdio.
    if (options.tool_lane) options.tool_lane->cancel_all();
    if (wait_closed(context, options.cut_grace)) return;
    log::warn(kTarget, "closing the connections still open after the answers to the cut calls",
              {{"connections", open()}, {"grace_ms", static_cast<std::uint64_t>(options.cut_grace.count())}});
    close_sessions(context);
  }

  void cut_calls() {
    {
      std::lock_guard lock(context.mutex);
      cut_asked = true;
    }
    context.closed.notify_all();
  }
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { shutdown(); }

Result<std::unique_ptr<HttpServer>> HttpServer::bind(std::string_view bind_addr, Service service,
                                                     ServerOptions options) {
  if (options.io_threads == 0) options.io_threads = workers::processor_count();
  if (options.workers == 0) options.workers = workers::blocking_pool_size();
  if (options.hashing_threads == 0) options.hashing_threads = workers::processor_count();
  if (options.hashing_queue == 0) options.hashing_queue = options.hashing_threads;
  auto impl = std::make_unique<Impl>(std::move(service), std::move(options));
  if (auto bound = impl->listener.bind(bind_addr); !bound)
    return fail(Error::caused_by(fmt::format("binding HTTP listener on {}", bind_addr), bound.error()));
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::uint16_t HttpServer::port() const { return impl_->listener.port(); }

std::string HttpServer::local_address() const { return impl_->listener.local_address(); }

std::size_t HttpServer::connection_count() const { return impl_->context.ledger->connections().held(); }

std::size_t HttpServer::call_count() const { return impl_->context.ledger->calls().calls().held(); }

void HttpServer::cut_calls() { impl_->cut_calls(); }

std::size_t HttpServer::receiving_bytes() const { return impl_->context.ledger->reading().held(); }

std::size_t HttpServer::read_buffer_bytes() const { return impl_->context.ledger->read_buffers().held(); }

void HttpServer::start() {
  impl_->listener.start();
  for (std::size_t i = 0; i < impl_->context.options.io_threads; ++i)
    impl_->io_threads.emplace_back([this] { impl_->ioc.run(); });
}

void HttpServer::shutdown() {
  if (!impl_ || impl_->stopped) return;
  Impl& impl = *impl_;
  impl.stopped = true;
  impl.context.stopping = true;
  impl.listener.close();
  stop_sessions(impl.context);
  if (impl.io_threads.empty()) {
    impl.ioc.run();  // never started: finish what was posted
  } else {
    impl.drain();
  }
  // A handler that still runs is cut off from its client; its thread is
  // joined when it returns.
  for (auto& thread : impl.io_threads) thread.join();
  impl.io_threads.clear();
  impl.context.lanes.join();
}

}  // namespace orvane::web::http
