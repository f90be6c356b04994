#include "web/http/server.h"

#include <atomic>
#include <exception>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "base/log.h"

namespace orvane::web::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kReadTimeout = std::chrono::seconds(60);

// Runs `f` on `pool` and resumes the awaiting coroutine on its own executor.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(asio::thread_pool& pool, F f) {
  using R = std::invoke_result_t<F&>;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [&pool](auto handler, F f) {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(pool, [handler = std::move(handler), f = std::move(f), work = std::move(work)]() mutable {
          R result = f();
          auto executor = work.get_executor();
          asio::dispatch(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(f));
}

std::size_t default_workers() {
  std::size_t n = 2 * std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(n, 4, 16);
}

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  bool idle = true;  // touched on the connection's strand only
};

Request to_request(const bhttp::request<bhttp::string_body>& in) {
  Request out;
  out.method = std::string(in.method_string());
  out.target = std::string(in.target());
  auto q = out.target.find('?');
  out.path = out.target.substr(0, q);
  if (q != std::string::npos) out.query = out.target.substr(q + 1);
  for (const auto& field : in) out.headers.add(std::string(field.name_string()), std::string(field.value()));
  out.body = in.body();
  return out;
}

// A header name or value that could end the line or the head early.
bool headers_are_safe(const Response& response) {
  auto safe = [](std::string_view text, bool name) {
    for (unsigned char c : text)
      if (c == '\r' || c == '\n' || c == 0 || c == 0x7F || (c < 0x20 && (name || c != '\t')) || (name && c == ':'))
        return false;
    return !(name && text.empty());
  };
  for (const auto& [name, value] : response.headers.items())
    if (!safe(name, true) || !safe(value, false)) return false;
  return true;
}

Result<std::pair<std::string, std::string>> split_bind_addr(std::string_view addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid socket address syntax");
  std::string_view host = addr.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::pair{std::string(host), std::string(addr.substr(colon + 1))};
}

}  // namespace

struct HttpServer::Impl {
  Impl(Service s, ServerOptions o)
      : service(std::move(s)),
        options(o),
        ioc(static_cast<int>(o.io_threads)),
        acceptor_strand(asio::make_strand(ioc)),
        acceptor(acceptor_strand),
        workers(o.workers) {}

  Service service;
  ServerOptions options;
  asio::io_context ioc;
  asio::strand<asio::io_context::executor_type> acceptor_strand;
  tcp::acceptor acceptor;
  asio::thread_pool workers;
  std::vector<std::thread> io_threads;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::list<std::weak_ptr<Connection>> connections;
  bool stopped = false;

  Response call_service(Request& request) {
    try {
      return service(request);
    } catch (const std::exception& e) {
      log::error("orvane_web::web", "request handler failed", {{"error", e.what()}});
      return text_response(500, "Internal Server Error");
    }
  }

  asio::awaitable<void> accept_loop() {
    while (!stopping) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), use_tuple);
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) break;
        asio::steady_timer pause(acceptor_strand, std::chrono::milliseconds(50));
        co_await pause.async_wait(use_tuple);
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      auto connection = std::make_shared<Connection>(std::move(socket));
      {
        std::lock_guard lock(mutex);
        std::erase_if(connections, [](const auto& weak) { return weak.expired(); });
        connections.push_back(connection);
      }
      asio::co_spawn(connection->stream.get_executor(), serve_connection(connection), asio::detached);
    }
  }

  asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection) {
    beast::flat_buffer buffer;
    auto& stream = connection->stream;
    while (true) {
      bhttp::request_parser<bhttp::string_body> parser;
      // Checked by hand after the header, so that an oversized declared
      // length still leaves a complete header to answer.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      parser.header_limit(64 * 1024);
      connection->idle = true;
      if (stopping) break;
      // An idle or stalled client does not hold its connection for ever.
      stream.expires_after(kReadTimeout);
      auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, use_tuple);
      connection->idle = false;
      if (ec) break;
      bool too_large = false;
      if (auto length = parser.content_length(); length && *length > options.body_limit) {
        too_large = true;
      } else if (!parser.is_done()) {
        parser.body_limit(options.body_limit);
        // Clients that ask first (curl does for larger bodies) would
        // otherwise wait before sending the body.
        if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
          bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, 11};
          auto [continue_ec, c] = co_await bhttp::async_write(stream, go_on, use_tuple);
          if (continue_ec) break;
        }
        auto [body_ec, m] = co_await bhttp::async_read(stream, buffer, parser, use_tuple);
        if (body_ec == bhttp::error::body_limit)
          too_large = true;
        else if (body_ec)
          break;
      }
      stream.expires_never();
      Request request = to_request(parser.get());
      request.body_too_large = too_large;
      Response response = co_await run_blocking(workers, [this, &request] { return call_service(request); });

      if (!headers_are_safe(response)) {
        log::error("orvane_web::web", "refusing to send a response header holding a control character");
        response = text_response(500, "Internal Server Error");
      }
      bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(response.status), 11};
      for (const auto& [name, value] : response.headers.items()) out.insert(name, value);
      out.body() = std::move(response.body);
      out.prepare_payload();
      const bool keep_alive = parser.get().keep_alive() && !too_large && !stopping;
      out.keep_alive(keep_alive);
      stream.expires_after(kReadTimeout);
      auto [write_ec, w] = co_await bhttp::async_write(stream, out, use_tuple);
      if (write_ec) break;
      if (too_large) {
        co_await drain(stream);
        co_return;
      }
      if (!keep_alive) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // After refusing a body unread: closing at once with data pending would
  // reset the connection and the client might never see the answer, so the
  // rest is read and dropped for a short while first.
  static asio::awaitable<void> drain(beast::tcp_stream& stream) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.expires_after(std::chrono::seconds(2));
    std::vector<char> sink(64 * 1024);
    std::size_t dropped = 0;
    while (dropped < 16 * kBodyLimit) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
      if (ec) break;
      dropped += n;
    }
  }
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { shutdown(); }

Result<std::unique_ptr<HttpServer>> HttpServer::bind(std::string_view bind_addr, Service service,
                                                     ServerOptions options) {
  if (options.io_threads == 0) options.io_threads = std::max(1u, std::thread::hardware_concurrency());
  if (options.workers == 0) options.workers = default_workers();
  auto context = [&](Error e) { return fail(Error::caused_by(fmt::format("binding HTTP listener on {}", bind_addr), std::move(e))); };
  auto parts = split_bind_addr(bind_addr);
  if (!parts) return context(parts.error());
  auto impl = std::make_unique<Impl>(std::move(service), options);
  beast::error_code ec;
  tcp::resolver resolver(impl->ioc);
  auto endpoints = resolver.resolve(parts->first, parts->second, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) return context(Error(ec.message()));
  if (endpoints.empty()) return context(Error("could not resolve to any address"));
  std::string last_error;
  for (const auto& entry : endpoints) {
    auto& acceptor = impl->acceptor;
    acceptor.open(entry.endpoint().protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(entry.endpoint(), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
    last_error = ec.message();
    beast::error_code ignored;
    acceptor.close(ignored);
  }
  return context(Error(last_error));
}

std::uint16_t HttpServer::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void HttpServer::start() {
  asio::co_spawn(impl_->acceptor_strand, impl_->accept_loop(), asio::detached);
  for (std::size_t i = 0; i < impl_->options.io_threads; ++i)
    impl_->io_threads.emplace_back([this] { impl_->ioc.run(); });
}

void HttpServer::shutdown() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->stopping = true;
  asio::post(impl_->acceptor_strand, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& weak : impl_->connections) {
      if (auto connection = weak.lock()) {
        asio::post(connection->stream.get_executor(), [connection] {
          beast::error_code ignored;
          if (connection->idle) connection->stream.socket().cancel(ignored);
        });
      }
    }
  }
  if (impl_->io_threads.empty()) impl_->ioc.run();  // never started: finish what was posted
  for (auto& thread : impl_->io_threads) thread.join();
  impl_->io_threads.clear();
  impl_->workers.join();
}

}  // namespace orvane::web::http
