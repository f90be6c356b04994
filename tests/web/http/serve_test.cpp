#include "web/http/serve.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "support/eventually.h"
#include "support/program.h"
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

TEST(ServeProgram, VerbositySwitchesShowTheServicesEventsUnlessLogFilterSaysOtherwise) {
  struct Case {
    std::vector<std::string> switches;
    std::map<std::string, std::string> env;
    bool shown;
  };
  const Case cases[] = {
      {{"-v"}, {}, true},
      {{"-vv"}, {}, true},
      {{}, {}, false},
      {{"-v"}, {{"LOG_FILTER", "orvane_web::db=warn"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? "no -v" : c.switches.front() + (c.env.empty() ? "" : " with LOG_FILTER"));
    TempDir dir;
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    std::map<std::string, std::string> env = hosted_service_env(dir.path());
    env.insert(c.env.begin(), c.env.end());
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {"mcp", "serve", "--public-base-url", "http://127.0.0.1", "--bind-addr",
                             fmt::format("127.0.0.1:{}", port), "--database-url",
                             "sqlite://" + (dir.path() / "state.db").string()});
    RunningProgram program(ORVANE_BINARY, args, env);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(eventually([&] { return send_raw(port, request("GET", "/healthz")).body == "ok"; }))
        << program.err();
    EXPECT_EQ(send_raw(port, request("GET", "/login")).status, 200u);
    // Only what it logged counts here: a signal this early may find the
    // service before its graceful stop is set up.
    auto ended = program.stop(SIGTERM);
    const bool startup = ended.err.find("serving MCP web service over HTTP") != std::string::npos &&
                         ended.err.find(fmt::format("127.0.0.1:{}", port)) != std::string::npos;
    EXPECT_EQ(startup, c.shown) << ended.err;
    EXPECT_EQ(ended.err.find("handled request") != std::string::npos, c.shown) << ended.err;
  }
}

}  // namespace
}  // namespace orvane::testing
