/*
 * Sets up a database, a captured log and a router for each test, and turns short calls into
 * requests. The in-memory helpers dispatch straight to the router, while post_served goes through
 * a real socket to a server started on first use. Cookies and clients made here work with those
 * routes because they use the same signer and database pool.
 */
#include "oauth_fixture.h"

#include <fmt/format.h>

#include "web/db/common.h"
#include "web/db/oauth.h"
#include "web/http/oauth/routes.h"
#include "web/http/service.h"
#include "web/session.h"

namespace orvane::testing {

// The base class goes first, since configure needs the pool and database URL. The logger is in
// place before the routes are built and keeps debug records of orvane_web in the sink.
void OAuthTest::SetUp() {
  DbTest::SetUp();
  logger_ = std::make_unique<log::ScopedLogger>(*log::Filter::parse("orvane_web=debug"), log::Format::Plain, sink_);
  configure("https://mcp.example.com");
}

void OAuthTest::configure(const std::string& public_base_url) {
  state_ = std::make_shared<const web::AppState>(web::AppState{
      pool(), web::crypto::Crypto(Secret(std::string(32, 'm'))), web::session::SessionSigner(Secret(std::string(32, 's'))),
      web::HttpConfig("127.0.0.1:0", url_, public_base_url, std::nullopt), nullptr});
  // Starts from an empty router, so no route registered earlier keeps serving the previous state.
  router_ = web::http::Router();
  web::oauth::register_oauth_routes(router_, state_);
}

web::http::Response OAuthTest::get(const std::string& target, const std::string& cookie) {
  web::http::Request request;
  request.method = "GET";
  request.target = target;
  // Splits at the first question mark: "/a?x=1" gives path "/a" and query "x=1". Without one,
  // substr(0, npos) takes the whole target and the query is empty.
  auto q = target.find('?');
  request.path = target.substr(0, q);
  request.query = q == std::string::npos ? "" : target.substr(q + 1);
  if (!cookie.empty()) request.headers.add("Cookie", cookie);
  return router_.dispatch(request);
}

web::http::Response OAuthTest::post(const std::string& path, const std::string& body,
                                    const std::string& content_type) {
  web::http::Request request;
  request.method = "POST";
  request.target = path;
  request.path = path;
  if (!content_type.empty()) request.headers.add("Content-Type", content_type);
  request.body = body;
  return router_.dispatch(request);
}

Reply OAuthTest::post_served(const std::string& path, const std::string& body, const std::string& content_type) {
  // The server is kept for later calls and holds the state of the first one, so configure must run
  // before that.
  if (!server_) {
    web::http::ServerOptions options;
    options.io_threads = 1;
    options.workers = 2;
    // Port 0 lets the system pick a free port, which is read back below through port().
    auto bound = web::http::HttpServer::bind("127.0.0.1:0", web::http::build_router(state_, {}, {}), options);
    if (!bound) {
      ADD_FAILURE() << bound.error().to_string();
      return {};
    }
    server_ = std::move(*bound);
    server_->start();
  }
  return send_raw(server_->port(), request("POST", path, {"Content-Type: " + content_type}, body));
}

std::string OAuthTest::signed_in(std::int64_t account_id, std::int64_t epoch) {
  web::session::BrowserSession session;
  session.account_id = account_id;
  session.session_epoch = epoch;
  // Takes the time from the database, so the session counts as issued just now.
  session.issued_at = web::db::now_unix(pool());
  return "orvane_web_session=" + session.seal(state_->signer).value();
}

std::string OAuthTest::add_client(const std::string& redirect_uris_json, const std::string& name) {
  // The counter rises before the addition, so the first client of a test is "client-101".
  std::string id = fmt::format("client-{}", ++clients_ + 100);
  std::optional<std::string> client_name;
  if (!name.empty()) client_name = name;
  EXPECT_TRUE(web::db::insert_oauth_client(pool(), id, std::nullopt, redirect_uris_json, client_name, std::nullopt));
  return id;
}

std::size_t log_count(const log::MemorySink& sink, const std::string& text) {
  std::size_t n = 0;
  // Adds one per matching line, even if the text occurs in it twice.
  for (const auto& line : sink.lines()) n += line.find(text) != std::string::npos;
  return n;
}

}  // namespace orvane::testing
