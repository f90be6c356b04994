#include "web/http/serve.h"

#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "base/log.h"
#include "web/http/http_fixture.h"

namespace orvane::testing {
namespace {

class Serve : public DbTest {
 protected:
  std::shared_ptr<const web::AppState> state_for(const std::string& bind_addr) {
    return std::make_shared<const web::AppState>(web::AppState{
        pool(), web::crypto::Crypto(Secret(std::string(32, 'm'))),
        web::session::SessionSigner(Secret(std::string(32, 's'))),
        web::HttpConfig(bind_addr, url_, "https://mcp.example.com", std::nullopt), nullptr});
  }
};

TEST_F(Serve, ServesUntilTheShutdownSignalThenReturns) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web=info"), log::Format::Plain, sink);
  auto state = state_for("127.0.0.1:0");
  std::promise<void> stop;
  std::promise<std::uint16_t> bound;
  web::http::ServeOptions options;
  options.server.io_threads = 2;
  options.server.workers = 2;
  options.on_bound = [&](std::uint16_t port) { bound.set_value(port); };
  auto shared_stop = stop.get_future().share();
  auto running = std::async(std::launch::async, [&] {
    return web::http::serve(state, web::http::build_router(state, {}, {}), [shared_stop] { shared_stop.wait(); },
                            options);
  });
  const auto port = bound.get_future().get();
  EXPECT_EQ(send_raw(port, request("GET", "/healthz")).body, "ok");
  stop.set_value();
  auto result = running.get();
  EXPECT_TRUE(result.has_value());
  ASSERT_FALSE(sink->lines().empty());
  EXPECT_NE(sink->lines()[0].find("serving MCP web service over HTTP"), std::string::npos);
  // The address bound, not the port 0 asked for.
  EXPECT_NE(sink->lines()[0].find(fmt::format("127.0.0.1:{}", port)), std::string::npos) << sink->lines()[0];
  EXPECT_NE(sink->lines()[0].find("https://mcp.example.com"), std::string::npos);
}

TEST_F(Serve, BindFailureEndsBeforeServing) {
  auto holder = web::http::HttpServer::bind("127.0.0.1:0", [](web::http::Request&) { return web::http::Response{}; });
  ASSERT_TRUE(holder.has_value());
  const auto taken = fmt::format("127.0.0.1:{}", (*holder)->port());
  auto state = state_for(taken);
  bool waited = false;
  auto result = web::http::serve(state, web::http::build_router(state, {}, {}), [&] { waited = true; });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "binding HTTP listener on " + taken);
  EXPECT_FALSE(waited);
}

}  // namespace
}  // namespace orvane::testing
