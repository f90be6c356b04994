/*
 * Binds a TCP acceptor to the first resolved address that takes it, then runs a coroutine that
 * hands each accepted socket to a session, or to its refusal when the ledger has no place left. A
 * bind must succeed before start, since the loop ends at once on an acceptor that is not open. The
 * loop and close run on the acceptor's strand, so the two never touch it at once; each socket gets
 * a strand of its own.
 */
#include "web/http/listener.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <fmt/format.h>

#include "web/http/session.h"

namespace orvane::web::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Errors arrive as values, not exceptions, so one failed accept does not end the loop's coroutine.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Splits at the last colon: [::1]:8080 gives ::1 and 8080, and :8080 gives an empty host, which
// the passive resolve turns into the wildcard address.
Result<std::pair<std::string, std::string>> split_bind_addr(std::string_view addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid socket address syntax");
  std::string_view host = addr.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::pair{std::string(host), std::string(addr.substr(colon + 1))};
}

}  // namespace

struct Listener::Impl {
  Impl(asio::io_context& ioc, SessionContext& context)
      : ioc(ioc), context(context), strand(asio::make_strand(ioc)), acceptor(strand) {}

  asio::awaitable<void> accept_loop() {
    auto& connections = context.ledger->connections();
    while (!context.stopping) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), use_tuple);
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) break;
        // Other failures, such as running out of descriptors, may persist: the pause keeps the
        // loop from spinning on them.
        asio::steady_timer pause(strand, std::chrono::milliseconds(50));
        co_await pause.async_wait(use_tuple);
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      auto place = connections.enter();
      if (!place) {
        refuse_connection(std::move(socket), context);
        continue;
      }
      serve_connection(std::move(socket), std::move(*place), context);
    }
  }

  asio::io_context& ioc;
  SessionContext& context;
  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
};

Listener::Listener(asio::io_context& ioc, SessionContext& context) : impl_(std::make_unique<Impl>(ioc, context)) {}

Listener::~Listener() = default;

Status Listener::bind(std::string_view bind_addr) {
  auto parts = split_bind_addr(bind_addr);
  if (!parts) return fail(parts.error());
  boost::system::error_code ec;
  tcp::resolver resolver(impl_->ioc);
  auto endpoints = resolver.resolve(parts->first, parts->second, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) return fail(Error(ec.message()));
  if (endpoints.empty()) return fail(Error("could not resolve to any address"));
  std::string last_error;
  auto& acceptor = impl_->acceptor;
  for (const auto& entry : endpoints) {
    acceptor.open(entry.endpoint().protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(entry.endpoint(), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return {};
    last_error = ec.message();
    boost::system::error_code ignored;
    // An acceptor left open would fail the next address's open. If no address works, the last
    // one's error is returned.
    acceptor.close(ignored);
  }
  return fail(Error(last_error));
}

std::uint16_t Listener::port() const {
  boost::system::error_code ec;
  // After a bind to port 0 this gives the port the system chose; without a bound address the query
  // fails and gives 0.
  return impl_->acceptor.local_endpoint(ec).port();
}

std::string Listener::local_address() const {
  boost::system::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  const auto address = endpoint.address();
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
  return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

void Listener::start() { asio::co_spawn(impl_->strand, impl_->accept_loop(), asio::detached); }

void Listener::close() {
  // This handler and the loop hold only a bare pointer to the Impl, so the Listener must outlive
  // both.
  asio::post(impl_->strand, [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

}  // namespace orvane::web::http
