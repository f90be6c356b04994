// The hosted service end to end: `serve_hosted` on 127.0.0.1 port 0 over a
// temporary database, MCP over streamable HTTP with access tokens issued
// through the stores, and tool calls reaching a fake YouTrack with the
// account's stored token; for its stop on signals, `orvane mcp serve` itself
// over such a database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_room.h"
#include "base/log.h"
#include "client/suspend.h"
#include "mcp/mcp_fixture.h"
#include "mcp/protocol.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "support/client_options.h"
#include "support/eventually.h"
#include "support/fake_client.h"
#include "support/fake_youtrack.h"
#include "support/gathering.h"
#include "support/manual_clock.h"
#include "support/uncertain_writes.h"
#include "support/program.h"
#include "support/timeline_project.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/db/instances.h"
#include "web/db/oauth.h"
#include "web/http/hosted.h"
#include "web/http/mcp_client.h"
#include "web/http/mcp_transport.h"
#include "web/http/raw_connection.h"
#include "web/http/responses.h"
#include "web/password.h"
#include "web/session.h"
#include "web/temp_db.h"

namespace orvane::testing {
namespace {

using json::Json;
using ::testing::HasSubstr;

// Base64 of 32 "m" and 32 "s" bytes.
constexpr const char* kMasterKey = "bW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW0=";
constexpr const char* kSessionKey = "c3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3M=";
constexpr const char* kPublic = "https://mcp.example.com";

struct Rpc {
  int status = 0;
  std::string session;  // the Mcp-Session-Id of the answer
  std::string content_type;
  std::string body;
  std::string challenge;  // WWW-Authenticate
  Json json() const { return Json::parse(body); }
};

// The per-call client of an account, from its stored row.
class HostedClients : public DbTest {
 protected:
  web::crypto::Crypto crypto{Secret(std::string(32, 'm'))};
};

TEST_F(HostedClients, ClientForAccountOpensTheStoredToken) {
  auto bound = make_account("a@x"), unbound = make_account("b@x"), foreign = make_account("c@x"),
       garbled = make_account("d@x");
  ASSERT_TRUE(web::db::upsert_youtrack_instance(pool(), bound, "https://yt.example/youtrack///",
                                       crypto.encrypt("perm:abc").value(), std::nullopt));
  web::crypto::Crypto other(Secret(std::string(32, 'o')));
  ASSERT_TRUE(web::db::upsert_youtrack_instance(pool(), foreign, "https://yt", other.encrypt("perm:abc").value(), std::nullopt));
  ASSERT_TRUE(web::db::upsert_youtrack_instance(pool(), garbled, "https://yt", crypto.encrypt("\xff\xfe").value(), std::nullopt));

  const std::string settings_url = "https://mcp.example/instance";
  auto client = web::http::client_for_account(pool(), crypto, bound, settings_url, {});
  ASSERT_TRUE(client) << client.error().to_string();
  EXPECT_EQ(client->base_url(), "https://yt.example/youtrack");

  EXPECT_EQ(web::http::client_for_account(pool(), crypto, unbound, settings_url, {}).error().message(),
            "This account has no YouTrack instance yet, so there is nothing to call. Add one (base URL + permanent "
            "token) at https://mcp.example/instance, then try again.");
  // Sealed under another master key: the caller is told where to enter it
  // again, the cipher's words stay in the causes.
  auto unreadable = web::http::client_for_account(pool(), crypto, foreign, settings_url, {});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(),
            "The YouTrack token stored for this account can no longer be read by this service (its encryption key "
            "has changed), so it must be entered again. Enter the base URL and permanent token at "
            "https://mcp.example/instance, then try again.");
  EXPECT_TRUE(unreadable.error().root_message().starts_with("AEAD decryption failed: "));
  auto bad_utf8 = web::http::client_for_account(pool(), crypto, garbled, settings_url, {});
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().message(), "the stored YouTrack token is not valid UTF-8");
  EXPECT_FALSE(bad_utf8.error().causes().empty());

  exec("DROP TABLE youtrack_instances");
  EXPECT_EQ(web::http::client_for_account(pool(), crypto, bound, settings_url, {}).error().message(), "fetching youtrack instance");
}

class McpHttpService : public DbTest {
 protected:
  void TearDown() override { stop(); }

  // The keys alone: nothing of the shell's environment reaches the service.
  // The start-up takes them out, so each start needs a new one.
  static Environment keys() {
    return Environment::fixed({{"ORVANE_MCP_MASTER_KEY", kMasterKey}, {"ORVANE_MCP_SESSION_KEY", kSessionKey}});
  }

  // `until_signal`: the service stops on SIGTERM, Ctrl-C or SIGHUP, as `mcp
  // serve` does, and listens for them once this returns.
  void start(web::http::HttpTransportSettings transport = {}, bool until_signal = false) {
    web::HttpOverrides overrides{"127.0.0.1:0", kPublic, url_, upstream_allow_};
    web::http::HostedOptions options;
    options.serve.server.io_threads = 2;
    options.serve.server.workers = 4;
    options.serve.server.drain_grace = drain_grace_;
    options.serve.server.write_stall = write_stall_;
    options.transport = transport;
    // A call held at the fake YouTrack waits ten minutes, longer than any
    // case: none ends through its own time limit, or is tried again, while a
    // slow machine brings in the others.
    options.upstream_timeout = upstream_timeout_;
    options.admission = bounds_;
    options.admission.connections = max_connections_;
    options.writes = writes_;
    std::promise<std::uint16_t> bound;
    options.serve.on_bound = [&bound](std::uint16_t port) { bound.set_value(port); };
    auto stopped = stop_.get_future().share();
    web::http::ShutdownSignal shutdown;
    if (!until_signal) shutdown = web::http::stop_after([stopped] { stopped.wait(); });
    running_ = std::async(std::launch::async, [overrides, options, shutdown]() mutable {
      return web::http::serve_hosted(std::move(overrides), keys(), shutdown, std::move(options));
    });
    auto port = bound.get_future();
    ASSERT_EQ(port.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the service did not start";
    port_ = port.get();
  }

  void stop() {
    if (!running_.valid()) return;
    stop_.set_value();
    auto result = running_.get();
    EXPECT_TRUE(result.has_value()) << result.error().to_string();
  }

  // The raw GET that opens the event stream of `session`.
  static std::string stream_request(const std::string& token, const std::string& session) {
    return "GET /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\nAuthorization: Bearer " + token +
           "\r\nMcp-Session-Id: " + session + "\r\n\r\n";
  }

  // A live access token of a new account; its id in `account`.
  std::string issue_token(std::int64_t& account) {
    account = make_account(fmt::format("user{}@example.com", ++accounts_));
    std::string token = fmt::format("access-token-{}", accounts_);
    auto inserted = web::db::insert_access_token(pool(), web::crypto::sha256_hex(token), client(), account,
                                                 "offline_access", web::db::now_unix() + 3600);
    EXPECT_TRUE(inserted.has_value());
    return token;
  }

  // A token of an account whose YouTrack answers /api/users/me as Ann after `delay`.
  std::string account_with_slow_youtrack(std::chrono::milliseconds delay) {
    yt_.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})").delayed(delay));
    std::int64_t account = 0;
    std::string token = issue_token(account);
    bind_instance(account, FakeYouTrack::kToken);
    return token;
  }

  // `base_url` empty: the fixture's fake YouTrack. Sealed under the service's
  // master key, or under another one (`key_byte`).
  void bind_instance(std::int64_t account, std::string_view token, const std::string& base_url = "",
                     char key_byte = 'm') {
    web::crypto::Crypto crypto(Secret(std::string(32, key_byte)));
    auto sealed = crypto.encrypt(token);
    ASSERT_TRUE(sealed.has_value());
    ASSERT_TRUE(web::db::upsert_youtrack_instance(pool(), account, base_url.empty() ? yt_.base_url() : base_url,
                                                  *sealed, std::nullopt)
                    .has_value());
  }

  Rpc send(const std::string& method, const std::string& token, const std::optional<std::string>& session,
           const std::string& body = "", const std::string& content_type = "application/json") {
    std::vector<std::string> headers{"Accept: application/json, text/event-stream"};
    if (!content_type.empty()) headers.push_back("Content-Type: " + content_type);
    if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
    if (session) headers.push_back("Mcp-Session-Id: " + *session);
    auto reply = mcp::testing::send_mcp(port_, method, headers, body);
    if (reply.status == 0) ADD_FAILURE() << "no answer from the service";
    return Rpc{static_cast<int>(reply.status), reply.header("mcp-session-id"), reply.header("content-type"),
               reply.body, reply.header("www-authenticate")};
  }

  Rpc post(const std::string& token, const std::optional<std::string>& session, const Json& message) {
    return send("POST", token, session, message.dump());
  }

  static Json request(int id, const std::string& method, Json params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  }

  static Json initialize() {
    return request(1, "initialize",
                   Json{{"protocolVersion", "2025-06-18"},
                        {"capabilities", Json::object()},
                        {"clientInfo", Json{{"name", "test"}, {"version", "1"}}}});
  }

  // A session opened with `token`; its id.
  std::string open_session(const std::string& token) {
    Rpc init = post(token, std::nullopt, initialize());
    EXPECT_EQ(init.status, 200) << init.body;
    EXPECT_FALSE(init.session.empty());
    return init.session;
  }

  // Sends `body` as a POST of `session` with no check of the answer: status 0 when none came.
  mcp::testing::HttpReply post_unchecked(const std::string& token, const std::string& session, const Json& body) {
    return mcp::testing::send_mcp(port_, "POST",
                                  {"Accept: application/json, text/event-stream", "Content-Type: application/json",
                                   "Authorization: Bearer " + token, "Mcp-Session-Id: " + session},
                                  body.dump());
  }

  // A POST of `message` to /mcp of `session` as sent on a raw connection.
  static std::string raw_post(const std::string& token, const std::string& session, const Json& message,
                              std::string_view connection = "keep-alive") {
    const std::string body = message.dump();
    return fmt::format(
        "POST /mcp HTTP/1.1\r\nHost: localhost\r\nConnection: {}\r\nAccept: application/json, "
        "text/event-stream\r\nContent-Type: application/json\r\nAuthorization: Bearer {}\r\nMcp-Session-Id: "
        "{}\r\nContent-Length: {}\r\n\r\n{}",
        connection, token, session, body.size(), body);
  }

  // Sends tool calls of `caller` one after another, each on a connection of
  // its own, until the service answers one: those before it stay in
  // `waiting`, on a YouTrack that does not answer. The answer, read to its
  // end, is the refusal.
  struct Caller {
    std::string token;
    std::string session;
  };
  std::string call_until_refused(const Caller& caller, const Json& params, int& next_id,
                                 std::vector<std::unique_ptr<RawConnection>>& waiting) {
    for (;;) {
      const std::size_t reached = yt_.requests("GET", "/api/users/me").size();
      auto call = std::make_unique<RawConnection>(port_);
      call->send(raw_post(caller.token, caller.session, request(next_id++, "tools/call", params)));
      bool answered = false;
      EXPECT_TRUE(testing::eventually([&] {
        answered = call->read_until("\r\n\r\n", std::chrono::milliseconds(20));
        return answered || yt_.requests("GET", "/api/users/me").size() > reached;
      }));
      if (!answered) {
        waiting.push_back(std::move(call));
        continue;
      }
      EXPECT_TRUE(call->read_to_end());
      return call->received();
    }
  }

  // Checks `reply` is the refusal of the call `id` with `status` and a
  // JSON-RPC error saying `says`; its connection closed.
  static void expect_refusal(const std::string& reply, int id, int status, const std::string& says) {
    EXPECT_TRUE(reply.starts_with(fmt::format("HTTP/1.1 {} ", status))) << reply;
    // Waiting cannot help a call larger than any share.
    EXPECT_EQ(reply.find("\r\nretry-after: 1\r\n") != std::string::npos, status != 413) << reply;
    EXPECT_THAT(reply, HasSubstr("\r\nConnection: close\r\n"));
    const auto body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << reply;
    const Json answer = Json::parse(reply.substr(body + 4), nullptr, false);
    ASSERT_TRUE(answer.is_object() && answer.contains("error")) << reply;
    EXPECT_EQ(answer["id"], id) << reply;
    EXPECT_EQ(answer["error"]["code"], -32000) << reply;
    EXPECT_THAT(answer["error"]["message"].get<std::string>(), HasSubstr(says));
  }

  FakeYouTrack yt_;
  web::http::admission::Settings bounds_;
  std::chrono::milliseconds write_stall_ = web::http::ServerOptions{}.write_stall;
  std::size_t max_connections_ = web::http::ServerOptions{}.admission.connections;
  std::chrono::milliseconds drain_grace_ = web::http::ServerOptions{}.drain_grace;
  std::optional<std::string> upstream_allow_ = kLoopbackNetwork;
  std::chrono::milliseconds upstream_timeout_ = std::chrono::minutes(10);
  mcp::catalog::Writes writes_ = mcp::catalog::Writes::as_asked;
  std::promise<void> stop_;
  std::future<Status> running_;
  std::uint16_t port_ = 0;
  int accounts_ = 0;
};

TEST_F(McpHttpService, UnauthenticatedRequestsGetTheChallenge) {
  start();
  for (const std::string token : {"", "not-a-token"}) {
    SCOPED_TRACE(token);
    Rpc reply = post(token, std::nullopt, initialize());
    EXPECT_EQ(reply.status, 401);
    EXPECT_TRUE(reply.session.empty());
  }
  EXPECT_EQ(post("", std::nullopt, initialize()).challenge,
            fmt::format(R"(Bearer resource_metadata="{}/.well-known/oauth-protected-resource", scope="offline_access", )"
                        R"(error="invalid_token")",
                        kPublic));
}

TEST_F(McpHttpService, InitializeListAndCallWithTheAccountsStoredToken) {
  yt_.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})"));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  start();

  Rpc init = post(token, std::nullopt, initialize());
  ASSERT_EQ(init.status, 200) << init.body;
  EXPECT_THAT(init.content_type, HasSubstr("application/json"));
  ASSERT_EQ(init.session.size(), 32u);
  EXPECT_EQ(init.json()["result"]["serverInfo"]["name"], "orvane-mcp");
  EXPECT_EQ(init.json()["result"]["protocolVersion"], "2025-06-18");

  Json initialized{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  EXPECT_EQ(post(token, init.session, initialized).status, 202);

  Rpc list = post(token, init.session, request(2, "tools/list"));
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.json()["id"], 2);
  bool found = false;
  const Json tools = list.json()["result"]["tools"];
  for (const Json& tool : tools) found = found || tool["name"] == "get_current_user";
  EXPECT_TRUE(found);

  Rpc call = post(token, init.session, request(3, "tools/call", Json{{"name", "get_current_user"}}));
  ASSERT_EQ(call.status, 200) << call.body;
  const Json result = call.json()["result"];
  EXPECT_EQ(result["isError"], false) << call.body;
  EXPECT_THAT(result["content"][0]["text"].get<std::string>(), HasSubstr("\"ann\""));
  auto sent = yt_.requests("GET", "/api/users/me");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + std::string(FakeYouTrack::kToken));

  // Nothing is cached: a binding stored between two calls serves the next one.
  bind_instance(account, "perm:rotated");
  Rpc again = post(token, init.session, request(4, "tools/call", Json{{"name", "get_current_user"}}));
  ASSERT_EQ(again.status, 200) << again.body;
  sent = yt_.requests("GET", "/api/users/me");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("authorization"), "Bearer perm:rotated");

  // Another session of the same account gets its own id.
  EXPECT_NE(open_session(token), init.session);
}

// A write whose reply is cut after its 2xx head, or comes after the
// request's limit, was sent once and may have been made: the answer says so,
// and what the call made before it, and nothing is sent again.
TEST_F(McpHttpService, AWriteThatMayHaveBeenMadeSaysSo) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  upstream_timeout_ = kUncertainWriteLimit;
  start();
  const std::string session = open_session(token);
  int id = 2;
  for (const auto& c : uncertain_writes()) {
    SCOPED_TRACE(c.name);
    yt_.clear_journal();
    c.serve(yt_, c.failing);
    Rpc reply = post(token, session, request(id++, "tools/call", Json{{"name", c.tool}, {"arguments", c.arguments}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json answer = reply.json();
    EXPECT_TRUE(answer_is_error(answer)) << reply.body;
    const std::string text = answer_text(answer);
    for (const std::string& said : c.says)
      EXPECT_THAT(text, HasSubstr(fmt::format(fmt::runtime(said), fmt::arg("url", yt_.base_url()))));
    EXPECT_EQ(writes_seen(yt_), c.writes);
  }
}

// Under the process's --dry-run every account's write tools answer as the
// same calls with `dry_run: true`, and YouTrack gets no write; reads still
// reach it with the account's token.
TEST_F(McpHttpService, UnderDryRunWritesAnswerAsTheirDryRunAndSendNothing) {
  yt_.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})"));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  writes_ = mcp::catalog::Writes::previewed;
  start();
  const std::string session = open_session(token);
  int id = 2;
  // The answer to the call, without its id.
  auto answer_to = [&](const std::string& name, const Json& arguments) {
    Rpc reply = post(token, session, request(id++, "tools/call", Json{{"name", name}, {"arguments", arguments}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    Json answer = reply.json();
    if (answer.is_object()) answer.erase("id");
    return answer.dump();
  };
  const std::pair<std::string, Json> writes[] = {
      {"add_comment", Json{{"issue_id", "A-1"}, {"text", "hello"}}},
      {"create_issue", Json{{"project_short_name", "A"}, {"summary", "new"}}},
      {"update_issue", Json{{"issue_id", "A-1"}, {"summary", "renamed"}, {"dry_run", false}}},
  };
  for (const auto& [name, arguments] : writes) {
    SCOPED_TRACE(name);
    Json asked = arguments;
    asked["dry_run"] = true;
    const std::string answer = answer_to(name, arguments);
    EXPECT_EQ(answer, answer_to(name, asked));
    EXPECT_THAT(answer, HasSubstr(R"("isError":false)"));
    EXPECT_THAT(answer, HasSubstr(R"(\"applied\": false)"));
  }
  EXPECT_THAT(answer_to("get_current_user", Json::object()), HasSubstr(R"(\"ann\")"));
  EXPECT_TRUE(yt_.writes().empty());
  EXPECT_EQ(yt_.journal().size(), 1u);
}

// A signed-in user's instance on a loopback address is reached only when the
// operator allows that network: otherwise not one request leaves and no
// answer carries what the local service says. What is reached tells at most
// 4 KiB of its error body.
TEST_F(McpHttpService, UpstreamAddressesOutsideTheAllowListAreNeverReached) {
  std::string secret = R"({"internal":")";
  for (int i = 0; i < 5000; ++i) secret += "é";
  secret += "\"}";
  yt_.on("GET", "/api/users/me", Reply::json(secret, 404));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  struct Case {
    std::optional<std::string> allow;
    bool reached;
  } cases[] = {{std::nullopt, false}, {"10.0.0.0/8, ::1/128", false}, {kLoopbackNetwork, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allow.value_or("(no setting)"));
    yt_.clear_journal();
    upstream_allow_ = c.allow;
    start();
    const std::string session = open_session(token);
    Rpc call = post(token, session, request(2, "tools/call", Json{{"name", "get_current_user"}}));
    stop();
    stop_ = std::promise<void>();
    ASSERT_EQ(call.status, 200) << call.body;
    const std::string message = call.json()["error"]["message"].get<std::string>();
    if (!c.reached) {
      EXPECT_TRUE(yt_.journal().empty());
      EXPECT_THAT(message, HasSubstr("the address 127.0.0.1 (loopback) is not allowed"));
      EXPECT_THAT(message, HasSubstr("--upstream-allow or ORVANE_MCP_UPSTREAM_ALLOW"));
      EXPECT_THAT(call.body, ::testing::Not(HasSubstr("internal")));
      continue;
    }
    EXPECT_EQ(yt_.requests("GET", "/api/users/me").size(), 1u);
    const std::string head = fmt::format("HTTP 404 from {}/api/users/me", yt_.base_url());
    ASSERT_TRUE(message.starts_with(head)) << message.substr(0, 200);
    const std::size_t body_at = message.find(R"({"internal":"é)");
    ASSERT_NE(body_at, std::string::npos);
    // Cut between two characters: 4,096 bytes would split an "é".
    EXPECT_EQ(message.substr(body_at), secret.substr(0, 4095) + "…");
  }
}

TEST_F(McpHttpService, AnAccountWithoutInstanceIsToldWhereToAddOne) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  start();
  const std::string session = open_session(token);
  Rpc call = post(token, session, request(2, "tools/call", Json{{"name", "get_current_user"}}));
  ASSERT_EQ(call.status, 200);
  EXPECT_EQ(call.json()["error"]["code"], -32600);
  EXPECT_EQ(call.json()["error"]["message"],
            fmt::format("This account has no YouTrack instance yet, so there is nothing to call. Add one (base URL + "
                        "permanent token) at {}/instance, then try again.",
                        kPublic));
  EXPECT_TRUE(yt_.journal().empty());
}

// A token stored before a restart with another master key: the tool call is
// told to enter it again at /instance, not what the cipher said; nothing
// reaches YouTrack, and the log names the cause.
TEST_F(McpHttpService, ATokenSealedUnderAnotherMasterKeyIsAskedForAgain) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken, "", 'o');
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_mcp=warn"), log::Format::Plain, sink);
  start();
  const std::string session = open_session(token);
  Rpc call = post(token, session, request(2, "tools/call", Json{{"name", "get_current_user"}}));
  ASSERT_EQ(call.status, 200) << call.body;
  EXPECT_EQ(call.json()["error"]["code"], -32600);
  EXPECT_EQ(call.json()["error"]["message"],
            fmt::format("The YouTrack token stored for this account can no longer be read by this service (its "
                        "encryption key has changed), so it must be entered again. Enter the base URL and permanent "
                        "token at {}/instance, then try again.",
                        kPublic));
  EXPECT_THAT(call.body, ::testing::Not(HasSubstr("AEAD")));
  EXPECT_TRUE(yt_.journal().empty());
  bool logged = false;
  for (const auto& line : sink->lines())
    logged = logged || (line.find("stored YouTrack token cannot be opened") != std::string::npos &&
                        line.find("ORVANE_MCP_MASTER_KEY is not the key it was sealed under") != std::string::npos);
  EXPECT_TRUE(logged);
}

TEST_F(McpHttpService, RequestsOutsideTheirSessionAreRefused) {
  std::int64_t account = 0, other = 0;
  const std::string token = issue_token(account);
  const std::string other_token = issue_token(other);
  start();
  const std::string session = open_session(token);
  const std::string list = request(2, "tools/list").dump();

  struct Case {
    std::string name;
    std::string method;
    std::string token;
    std::optional<std::string> session;
    std::string body;
    std::string content_type;
    int status;
    std::string text;  // expected in the body
  };
  const Case cases[] = {
      {"no session id after initialize", "POST", token, std::nullopt, list, "application/json", 400,
       "Mcp-Session-Id header is required"},
      {"unknown session id", "POST", token, "0123456789abcdef0123456789abcdef", list, "application/json", 404,
       "Session not found"},
      {"another account's session", "POST", other_token, session, list, "application/json", 404, "Session not found"},
      {"not JSON", "POST", token, session, "{", "application/json", 400, "Parse error"},
      {"not a JSON-RPC message", "POST", token, session, R"({"id":1})", "application/json", 400, "Invalid Request"},
      {"wrong content type", "POST", token, session, list, "text/plain", 415, "Content-Type must be application/json"},
      {"event stream without a session id", "GET", token, std::nullopt, "", "", 400,
       "Mcp-Session-Id header is required"},
      {"event stream of an unknown session", "GET", token, "0123456789abcdef0123456789abcdef", "", "", 404,
       "Session not found"},
      {"event stream of another account's session", "GET", other_token, session, "", "", 404, "Session not found"},
      {"DELETE without a session id", "DELETE", token, std::nullopt, "", "", 400, "Mcp-Session-Id header is required"},
      {"DELETE by another account", "DELETE", other_token, session, "", "", 404, "Session not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rpc reply = send(c.method, c.token, c.session, c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_THAT(reply.body, HasSubstr(c.text));
  }

  // The session survived every refusal; DELETE ends it.
  EXPECT_EQ(post(token, session, request(3, "tools/list")).status, 200);
  EXPECT_EQ(send("DELETE", token, session).status, 200);
  EXPECT_EQ(post(token, session, request(4, "tools/list")).status, 404);
}

TEST_F(McpHttpService, EventStreamOpensKeepsAliveAndEndsWithItsSession) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  web::http::HttpTransportSettings transport;
  transport.stream_keep_alive = std::chrono::milliseconds(20);
  start(transport);
  const std::string session = open_session(token);

  orvane::testing::RawConnection stream(port_);
  stream.send(stream_request(token, session));
  ASSERT_TRUE(stream.read_until(": keep-alive\n\n")) << stream.received();
  const std::string head = stream.received().substr(0, stream.received().find("\r\n\r\n"));
  EXPECT_THAT(head, HasSubstr("HTTP/1.1 200 OK"));
  EXPECT_THAT(head, HasSubstr("content-type: text/event-stream"));
  EXPECT_THAT(head, HasSubstr("Transfer-Encoding: chunked"));
  EXPECT_THAT(head, HasSubstr("mcp-session-id: " + session));

  // A client that does not take event streams is refused.
  auto no_stream = mcp::testing::send_mcp(port_, "GET", {"Accept: application/json", "Authorization: Bearer " + token,
                                                          "Mcp-Session-Id: " + session});
  EXPECT_EQ(no_stream.status, 406u);

  // DELETE ends the stream with the session.
  EXPECT_EQ(send("DELETE", token, session).status, 200);
  ASSERT_TRUE(stream.read_to_end());
  EXPECT_TRUE(stream.received().ends_with("0\r\n\r\n")) << stream.received();
  EXPECT_EQ(send("GET", token, session).status, 404);

  // Draining the service ends an open stream too.
  const std::string next = open_session(token);
  orvane::testing::RawConnection open(port_);
  open.send(stream_request(token, next));
  ASSERT_TRUE(open.read_until(": keep-alive"));
  stop();
  EXPECT_TRUE(open.read_to_end());
  EXPECT_TRUE(open.received().ends_with("0\r\n\r\n"));
}

// An event stream's GET may carry a body; it is given back as the stream
// opens, not held for as long as it stays open. Once 32 open streams of 4
// MiB bodies held all 128 MiB of the bodies being received, and every body
// of every client was refused.
TEST_F(McpHttpService, OpenEventStreamsHoldNoneOfTheirBodies) {
  yt_.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})"));
  std::int64_t streamer = 0, caller = 0;
  const std::string streaming = issue_token(streamer), calling = issue_token(caller);
  bind_instance(caller, FakeYouTrack::kToken);
  start();
  const std::string body(web::http::kBodyLimit, ' ');
  std::vector<std::unique_ptr<orvane::testing::RawConnection>> streams;
  for (int i = 0; i < 32; ++i) {
    const std::string session = open_session(streaming);
    std::string head = stream_request(streaming, session);
    head.insert(head.size() - 2, fmt::format("Content-Length: {}\r\n", body.size()));
    streams.push_back(std::make_unique<orvane::testing::RawConnection>(port_));
    streams.back()->send(head + body);
    ASSERT_TRUE(streams.back()->read_until("\r\n\r\n")) << i;
    ASSERT_THAT(streams.back()->received(), ::testing::StartsWith("HTTP/1.1 200 OK")) << i;
  }
  const std::string session = open_session(calling);
  Rpc call = post(calling, session, request(2, "tools/call", Json{{"name", "get_current_user"}}));
  ASSERT_EQ(call.status, 200) << call.body;
  EXPECT_THAT(call.body, HasSubstr("ann"));
  orvane::testing::RawConnection sign_in(port_);
  const std::string form = "email=user1%40example.com&password=wrong-password";
  sign_in.send(fmt::format("POST /login HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: "
                           "application/x-www-form-urlencoded\r\nContent-Length: {}\r\n\r\n{}",
                           form.size(), form));
  ASSERT_TRUE(sign_in.read_to_end());
  EXPECT_THAT(sign_in.received(), ::testing::StartsWith("HTTP/1.1 401 ")) << sign_in.received();
}

// The default keep-alive is far off, so the service cannot notice by itself
// that a client dropped its stream: the new GET alone must take its place.
TEST_F(McpHttpService, ANewEventStreamOfASessionTakesThePlaceOfTheOpenOne) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  start();
  const std::string session = open_session(token);
  auto open_stream = [&](orvane::testing::RawConnection& connection) {
    connection.send(stream_request(token, session));
    EXPECT_TRUE(connection.read_until("\r\n\r\n")) << connection.received();
    EXPECT_TRUE(connection.received().starts_with("HTTP/1.1 200 OK")) << connection.received();
  };
  {
    orvane::testing::RawConnection dropped(port_);
    open_stream(dropped);
  }
  orvane::testing::RawConnection reopened(port_);
  open_stream(reopened);

  orvane::testing::RawConnection again(port_);
  open_stream(again);
  // Connected and far from a keep-alive, it ends only when replaced.
  ASSERT_TRUE(reopened.read_to_end());
  EXPECT_TRUE(reopened.received().ends_with("0\r\n\r\n")) << reopened.received();
  EXPECT_EQ(post(token, session, request(2, "tools/list")).status, 200);
}

TEST_F(McpHttpService, IdleSessionEndsItsStream) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  web::http::HttpTransportSettings transport;
  transport.stream_keep_alive = std::chrono::milliseconds(20);
  transport.session_idle_timeout = std::chrono::milliseconds(200);
  ManualSteadyClock clock;
  transport.clock = clock.reader();
  start(transport);
  const std::string session = open_session(token);
  orvane::testing::RawConnection stream(port_);
  stream.send(stream_request(token, session));
  ASSERT_TRUE(stream.read_until(": keep-alive"));
  clock.advance(std::chrono::milliseconds(201));
  EXPECT_TRUE(stream.read_to_end());
  EXPECT_EQ(post(token, session, request(2, "tools/list")).status, 404);
}

// Accounts one after another each open event streams until one is refused,
// on a service whose streams are few beside its connections: an account's
// refusal once it holds some is 429, a newcomer's once the others hold the
// bound is 503, each saying the bound in a sentence and a log line. With the
// streams full, /healthz, a page, /token and another account's tool call
// still find a connection.
TEST_F(McpHttpService, EventStreamsPastTheirBoundAreRefusedAndLeaveTheConnectionsToOthers) {
  yt_.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})"));
  constexpr std::size_t kStreams = 6;
  bounds_.streams = kStreams;
  max_connections_ = kStreams + 4;
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_mcp::http=warn"), log::Format::Json, sink);
  start();
  const std::string holder_says =
      "this account has its share of the service's open event streams (at most 6 at once for all accounts, shared "
      "by those streaming); try again once one has ended";
  const std::string service_says =
      "the service has too many open event streams (at most 6 at once for all accounts); try again in a moment";
  std::vector<std::unique_ptr<RawConnection>> open;
  bool service_full = false;
  for (std::size_t account = 0; account <= kStreams && !service_full; ++account) {
    std::int64_t id = 0;
    const std::string token = issue_token(id);
    for (std::size_t held = 0;; ++held) {
      SCOPED_TRACE(fmt::format("account {}, holding {}", account, held));
      auto stream = std::make_unique<RawConnection>(port_);
      stream->send(stream_request(token, open_session(token)));
      ASSERT_TRUE(stream->read_until("\r\n\r\n")) << stream->received();
      if (stream->received().starts_with("HTTP/1.1 200 ")) {
        open.push_back(std::move(stream));
        ASSERT_LE(open.size(), kStreams);
        continue;
      }
      ASSERT_TRUE(stream->read_to_end());
      const std::string& reply = stream->received();
      const bool own = held > 0;
      EXPECT_TRUE(reply.starts_with(own ? "HTTP/1.1 429 " : "HTTP/1.1 503 ")) << reply;
      EXPECT_THAT(reply, HasSubstr("\r\nretry-after: 1\r\n"));
      EXPECT_THAT(reply, HasSubstr(own ? holder_says : service_says));
      const Json logged = Json::parse(sink->lines().back());
      EXPECT_EQ(logged["fields"]["message"], "refusing an event stream: " + (own ? holder_says : service_says));
      EXPECT_EQ(logged["fields"]["bound"], "streams");
      EXPECT_EQ(logged["fields"]["limit"], kStreams);
      service_full = !own;
      break;
    }
  }
  ASSERT_TRUE(service_full);

  RawConnection health(port_);
  health.send("GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(health.read_to_end());
  EXPECT_TRUE(health.received().starts_with("HTTP/1.1 200 ")) << health.received();
  RawConnection page(port_);
  page.send("GET /login HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(page.read_to_end());
  EXPECT_TRUE(page.received().starts_with("HTTP/1.1 200 ")) << page.received();
  RawConnection refresh(port_);
  const std::string form = "grant_type=refresh_token&refresh_token=unknown&client_id=unknown";
  refresh.send(fmt::format("POST /token HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: "
                           "application/x-www-form-urlencoded\r\nContent-Length: {}\r\n\r\n{}",
                           form.size(), form));
  ASSERT_TRUE(refresh.read_to_end());
  EXPECT_TRUE(refresh.received().starts_with("HTTP/1.1 400 ")) << refresh.received();
  std::int64_t caller = 0;
  const std::string calling = issue_token(caller);
  bind_instance(caller, FakeYouTrack::kToken);
  Rpc call = post(calling, open_session(calling), request(2, "tools/call", Json{{"name", "get_current_user"}}));
  EXPECT_EQ(call.status, 200) << call.body;
  EXPECT_THAT(call.body, HasSubstr("ann"));
  stop();  // while the logger is still in place
}

// A stream's place is held for as long as its connection is, and no longer:
// once an account at its share of the streams ends one, whichever way, its
// next stream is admitted. When the service ends the stream (its session
// deleted, a new GET of the session taking over, or its client sending on a
// connection where it has nothing to send), the place is free by the time
// the client is told, so the next GET is asked once. A client that closes
// its socket is seen gone with no keep-alive written in between.
TEST_F(McpHttpService, AStreamsPlaceComesBackHoweverItEnds) {
  constexpr std::size_t kStreams = 40;
  bounds_.streams = kStreams;
  web::http::HttpTransportSettings transport;
  transport.stream_keep_alive = std::chrono::hours(1);
  start(transport);
  enum class End { client_closes, client_sends, session_deleted, new_get_takes_over };
  const std::pair<std::string, End> cases[] = {{"its client closes the socket", End::client_closes},
                                               {"its client sends on the connection", End::client_sends},
                                               {"its session is deleted", End::session_deleted},
                                               {"a new GET of its session takes over", End::new_get_takes_over}};
  for (const auto& [name, end] : cases) {
    SCOPED_TRACE(name);
    std::int64_t account = 0;
    const std::string token = issue_token(account);
    auto open_stream = [&](const std::string& session) {
      auto stream = std::make_unique<RawConnection>(port_);
      stream->send(stream_request(token, session));
      EXPECT_TRUE(stream->read_until("\r\n\r\n")) << stream->received();
      return stream;
    };
    std::vector<std::pair<std::string, std::unique_ptr<RawConnection>>> open;
    for (;;) {
      std::string session = open_session(token);
      auto stream = open_stream(session);
      if (!stream->received().starts_with("HTTP/1.1 200 ")) {
        ASSERT_TRUE(stream->received().starts_with("HTTP/1.1 429 ")) << stream->received();
        break;
      }
      open.emplace_back(std::move(session), std::move(stream));
      ASSERT_LE(open.size(), kStreams);
    }
    ASSERT_FALSE(open.empty());
    std::string next = open_session(token);
    switch (end) {
      case End::client_closes:
        open.pop_back();
        break;
      case End::client_sends:
        open.back().second->send(std::string(64 * 1024, 'x'));
        ASSERT_TRUE(open.back().second->read_to_end()) << "the stream stayed open after its client sent on it";
        break;
      case End::session_deleted:
        EXPECT_EQ(send("DELETE", token, open.back().first).status, 200);
        break;
      case End::new_get_takes_over:
        next = open.back().first;
        break;
    }
    std::unique_ptr<RawConnection> admitted;
    if (end == End::client_closes) {
      ASSERT_TRUE(testing::eventually([&] {
        admitted = open_stream(next);
        return admitted->received().starts_with("HTTP/1.1 200 ");
      })) << admitted->received();
    } else {
      admitted = open_stream(next);
      EXPECT_TRUE(admitted->received().starts_with("HTTP/1.1 200 ")) << admitted->received();
    }
  }
}

// A stream's first comment goes out with its head: a proxy that passes a
// head on only with body data (nginx over HTTP/2) opens the stream at once
// rather than at its first keep-alive.
TEST_F(McpHttpService, AnEventStreamOpensWithAComment) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  web::http::HttpTransportSettings transport;
  transport.stream_keep_alive = std::chrono::hours(1);
  start(transport);
  RawConnection stream(port_);
  stream.send(stream_request(token, open_session(token)));
  ASSERT_TRUE(stream.read_until("\r\n\r\n")) << stream.received();
  EXPECT_TRUE(stream.received().starts_with("HTTP/1.1 200 ")) << stream.received();
  const std::string opening = "f\r\n: stream open\n\n\r\n";
  ASSERT_TRUE(stream.read_until(opening)) << "no comment came after the head: " << stream.received();
  EXPECT_TRUE(stream.received().ends_with("\r\n\r\n" + opening)) << stream.received();
}

// SIGTERM, and a hang-up as SIGTERM: the slow call still finishes.
TEST_F(McpHttpService, AStopSignalDuringASlowCallLetsItFinish) {
  for (int number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    yt_.clear_journal();
    const std::string token = account_with_slow_youtrack(std::chrono::milliseconds(300));
    // Listening for the signals once it started.
    start({}, true);
    const std::string session = open_session(token);
    auto call = std::async(std::launch::async, [&] {
      return post(token, session, request(2, "tools/call", Json{{"name", "get_current_user"}}));
    });
    ASSERT_TRUE(testing::eventually([this] { return !yt_.requests("GET", "/api/users/me").empty(); }));
    ASSERT_EQ(::kill(::getpid(), number), 0);
    Rpc reply = call.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_THAT(reply.body, HasSubstr("ann"));
    auto result = running_.get();
    EXPECT_TRUE(result.has_value());
    stop_ = std::promise<void>();
  }
}

// Calls on a YouTrack that never answers keep the service no longer than its
// drain grace: when SIGTERM's drain runs out, every call is cut, its transfer
// abandoned (the fake sees each connection dropped), and answered with the
// error that the server stopped, each on its own connection, over several
// accounts and sessions, before the service ends.
TEST_F(McpHttpService, ADrainCutsCallsOnAHungYouTrackAndAnswersEach) {
  constexpr int kSessions = 4;
  constexpr int kCallsPerSession = 50;
  constexpr int kCalls = kSessions * kCallsPerSession;
  yt_.on("GET", "/api/users/me", Reply::hang());
  struct Caller {
    std::string token;
    std::string session;
  };
  std::vector<Caller> callers;
  for (int i = 0; i < kSessions; ++i) {
    std::int64_t account = 0;
    callers.push_back({issue_token(account), ""});
    bind_instance(account, FakeYouTrack::kToken);
  }
  drain_grace_ = std::chrono::milliseconds(500);
  start({}, true);
  for (Caller& caller : callers) caller.session = open_session(caller.token);
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int id = 0; id < kCalls; ++id) {
    const Caller& caller = callers[id % kSessions];
    connections.push_back(std::make_unique<RawConnection>(port_));
    connections.back()->send(
        raw_post(caller.token, caller.session, request(id + 2, "tools/call", Json{{"name", "get_current_user"}})));
  }
  // Each call waits on YouTrack, so each is past being read when the drain begins.
  ASSERT_TRUE(testing::eventually(
      [this] { return yt_.requests("GET", "/api/users/me").size() == static_cast<std::size_t>(kCalls); },
      std::chrono::minutes(2)));
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  for (int id = 0; id < kCalls; ++id) {
    ASSERT_TRUE(connections[id]->read_to_end(std::chrono::seconds(60))) << "call " << id + 2 << " still open";
    const std::string& reply = connections[id]->received();
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << "call " << id + 2 << ": " << reply;
    const auto body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << reply;
    EXPECT_EQ(Json::parse(reply.substr(body + 4), nullptr, false),
              Json::parse(mcp::cut_response(Json(id + 2))));
  }
  ASSERT_EQ(running_.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the service did not end";
  EXPECT_TRUE(running_.get().has_value());
  EXPECT_TRUE(testing::eventually([this] { return yt_.abandoned() == static_cast<std::size_t>(kCalls); }));
  EXPECT_EQ(yt_.requests("GET", "/api/users/me").size(), static_cast<std::size_t>(kCalls));
}

// `orvane -v mcp serve` asked to stop with calls waiting on a YouTrack that
// never answers, then asked again once the first request is logged: SIGTERM
// twice, Ctrl-C twice, a hang-up twice. The second cuts the drain short:
// every call is answered at once that the server stopped, the program exits
// 0 rather than by the signal, and its log names the stop with the calls in
// progress, the second request and the end.
TEST_F(McpHttpService, TheProgramAskedTwiceToStopAnswersItsWaitingCallsAndExitsZero) {
  constexpr std::size_t kCalls = 3;
  yt_.on("GET", "/api/users/me", Reply::hang());
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    yt_.clear_journal();
    port_ = free_port();
    ASSERT_NE(port_, 0);
    RunningProgram program(ORVANE_BINARY,
                           {"-v", "mcp", "serve", "--public-base-url", kPublic, "--bind-addr",
                            fmt::format("127.0.0.1:{}", port_), "--database-url", url_, "--upstream-allow",
                            kLoopbackNetwork},
                           hosted_service_env(dir_.path()));
    ASSERT_TRUE(program.started());
    // It listens for the signals before it answers anything.
    ASSERT_TRUE(testing::eventually([this] {
      RawConnection health(port_);
      health.send("GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
      return health.read_to_end() && health.received().ends_with("\r\n\r\nok");
    })) << program.err();
    const std::string session = open_session(token);
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (std::size_t id = 2; id < 2 + kCalls; ++id) {
      calls.push_back(std::make_unique<RawConnection>(port_));
      calls.back()->send(raw_post(token, session, request(id, "tools/call", Json{{"name", "get_current_user"}})));
    }
    ASSERT_TRUE(testing::eventually([this] { return yt_.requests("GET", "/api/users/me").size() == kCalls; }));

    program.signal(number);
    const std::string stop_line = "INFO received shutdown signal, draining the requests in progress";
    ASSERT_TRUE(testing::eventually([&] { return program.err().find(stop_line) != std::string::npos; }))
        << program.err();
    program.signal(number);
    for (std::size_t id = 2; id < 2 + kCalls; ++id) {
      RawConnection& call = *calls[id - 2];
      ASSERT_TRUE(call.read_to_end(std::chrono::seconds(60))) << "call " << id << " still open";
      const std::string& reply = call.received();
      ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << "call " << id << ": " << reply;
      EXPECT_EQ(Json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false),
                Json::parse(fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":-32603,"message":"the server )"
                                        R"(stopped before the call ended"}}}})",
                                        id)));
    }
    const ProgramResult ended = program.wait();
    EXPECT_EQ(ended.status, 0) << "killed by signal " << ended.signal << "\n" << ended.err;
    const std::string& log = ended.err;
    const std::size_t at = log.find(stop_line);
    const std::string stopped = log.substr(at, log.find('\n', at) - at);
    EXPECT_THAT(stopped, HasSubstr(fmt::format("signal=\"{}\"", name)));
    EXPECT_THAT(stopped, HasSubstr(fmt::format("calls={}", kCalls)));
    EXPECT_THAT(log, HasSubstr("INFO received shutdown signal again, cutting the calls in progress"));
    EXPECT_THAT(log, HasSubstr("INFO stopped serving MCP web service over HTTP"));
    // Cut by the second request, not by the end of the drain's grace.
    EXPECT_THAT(log, ::testing::Not(HasSubstr("after the drain grace"))) << log;
  }
}

// A call the client cancels drops its YouTrack request and gets no JSON-RPC
// answer; a cancellation naming no call of the session changes nothing.
TEST_F(McpHttpService, ACancelledCallStopsUnanswered) {
  yt_.on("GET", "/api/users/me", Reply::hang());
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  start();
  const std::string session = open_session(token);
  auto call = std::async(std::launch::async, [&] {
    return post_unchecked(token, session, request(2, "tools/call", Json{{"name", "get_current_user"}}));
  });
  ASSERT_TRUE(testing::eventually([this] { return yt_.requests("GET", "/api/users/me").size() == 1; }));
  for (const Json& id : {Json(99), Json("2"), Json(2)}) {
    Json cancelled{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", Json{{"requestId", id}}}};
    EXPECT_EQ(post(token, session, cancelled).status, 202);
  }
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto reply = call.get();
  EXPECT_EQ(reply.status, 202u);
  EXPECT_EQ(reply.body, "");
  EXPECT_TRUE(testing::eventually([this] { return yt_.abandoned() == 1; }));
  EXPECT_EQ(post(token, session, request(3, "ping")).body, R"({"jsonrpc":"2.0","id":3,"result":{}})");
}

// A ban, a forced sign-out or a deletion (at /admin, or the account's own)
// ends what the account holds open, not only its rows: its open event stream
// ends, its call waiting on a YouTrack that does not answer is answered as a
// call the server stopped, its transfer is dropped and YouTrack gets nothing
// more (no other attempt with the stored token), and its token opens nothing
// new. Another account's session and stream go on.
TEST_F(McpHttpService, EndingAnAccountEndsItsStreamsAndCalls) {
  struct Case {
    const char* name;
    std::string path;
    bool by_admin;  // otherwise the account itself, with its password
    std::string form;
    std::string answer;  // the start of the page's answer
    std::string says;    // in its body
  };
  const Case cases[] = {
      {"banned at /admin", "/admin/accounts/ban", true, "", "HTTP/1.1 200 ", "its sessions have ended"},
      {"signed out at /admin", "/admin/accounts/force-logout", true, "", "HTTP/1.1 200 ",
       "out everywhere: its sessions have ended"},
      {"deleted at /admin", "/admin/accounts/delete", true, "&confirm=yes", "HTTP/1.1 200 ", "Deleted the account"},
      {"deleted by itself", "/account/delete", false, "password=correct-horse", "HTTP/1.1 302 ", "location: /login"},
  };
  yt_.on("GET", "/api/users/me", Reply::hang());
  const std::string hash = web::password::hash_password(Secret("correct-horse")).value();
  const auto admin = web::db::create_account(pool(), "admin@example.com", hash, true).value();
  const web::session::SessionSigner signer(Secret(std::string(32, 's')));
  auto cookie = [&](std::int64_t account) {
    web::session::BrowserSession session;
    session.account_id = account;
    session.session_epoch = web::db::get_account_by_id(pool(), account).value()->session_epoch;
    session.issued_at = web::db::now_unix();
    return session.seal(signer).value();
  };
  std::int64_t bystander = 0;
  const std::string bystanding = issue_token(bystander);
  start();
  const std::string kept = open_session(bystanding);
  RawConnection kept_stream(port_);
  kept_stream.send(stream_request(bystanding, kept));
  ASSERT_TRUE(kept_stream.read_until("\r\n\r\n"));
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t account =
        web::db::create_account(pool(), fmt::format("ended{}@example.com", ++next), hash, false).value().id;
    const std::string token = fmt::format("ended-token-{}", next);
    ASSERT_TRUE(web::db::insert_access_token(pool(), web::crypto::sha256_hex(token), client(), account,
                                             "offline_access", web::db::now_unix() + 3600));
    bind_instance(account, FakeYouTrack::kToken);
    const std::string session = open_session(token);
    RawConnection stream(port_);
    stream.send(stream_request(token, session));
    ASSERT_TRUE(stream.read_until("\r\n\r\n")) << stream.received();
    ASSERT_TRUE(stream.received().starts_with("HTTP/1.1 200 ")) << stream.received();
    const std::size_t sent = yt_.journal().size(), abandoned = yt_.abandoned();
    RawConnection call(port_);
    call.send(raw_post(token, session, request(2, "tools/call", Json{{"name", "get_current_user"}}), "close"));
    ASSERT_TRUE(testing::eventually([&] { return yt_.journal().size() == sent + 1; }));

    const std::string body =
        c.by_admin ? fmt::format("account_id={}{}", account, c.form) : c.form;
    RawConnection page(port_);
    page.send(fmt::format("POST {} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nCookie: {}={}\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {}\r\n\r\n{}",
                          c.path, web::oauth::kSessionCookie, cookie(c.by_admin ? admin.id : account), body.size(),
                          body));
    ASSERT_TRUE(page.read_to_end()) << "the page did not answer";
    EXPECT_TRUE(page.received().starts_with(c.answer)) << page.received();
    EXPECT_THAT(page.received(), HasSubstr(c.says));

    // Far from its keep-alive and its idle time, the stream ends only with its session.
    EXPECT_TRUE(stream.read_to_end(std::chrono::seconds(10))) << "the stream stayed open";
    EXPECT_TRUE(stream.received().ends_with("0\r\n\r\n")) << stream.received();
    ASSERT_TRUE(call.read_to_end(std::chrono::seconds(10))) << "the call was not answered";
    const std::string& reply = call.received();
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
    EXPECT_EQ(Json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false),
              Json::parse(mcp::cut_response(Json(2))));
    EXPECT_TRUE(testing::eventually([&] { return yt_.abandoned() == abandoned + 1; }))
        << "the call's transfer was not dropped";
    // Answered, the call is over: nothing it did after the end reached YouTrack.
    EXPECT_EQ(yt_.journal().size(), sent + 1);
    EXPECT_EQ(post(token, std::nullopt, initialize()).status, 401);
    EXPECT_EQ(post(token, session, request(3, "ping")).status, 401);
  }
  EXPECT_EQ(post(bystanding, kept, request(9, "ping")).status, 200);
  EXPECT_FALSE(kept_stream.read_to_end(std::chrono::milliseconds(50))) << "another account's stream ended";
}

// A session may not reuse the id of a call in progress: a second list_comments
// of the id of one reading endless pages is refused at once, naming the id,
// and the running one stays reachable. A forced sign-out at /admin cuts it,
// as the client's cancellation of the id stops it: it is answered as such
// and YouTrack gets no page asked for a second after.
TEST_F(McpHttpService, ACallReusingTheIdOfOneInProgressIsRefusedAndTheFirstStillStops) {
  Json page = Json::array();
  for (int i = 0; i < 100; ++i) page.push_back(Json{{"id", fmt::format("4-{}", i)}, {"text", "c"}});
  using Clock = std::chrono::steady_clock;
  // When the last page was asked for.
  auto last_page = std::make_shared<std::atomic<Clock::rep>>(0);
  yt_.on("GET", "/api/issues/P-1", Reply::json(R"({"id":"2-1","idReadable":"P-1"})"));
  yt_.on("GET", "/api/issues/P-1/comments", [reply = Reply::json(page.dump()).delayed(std::chrono::milliseconds(10)),
                                             last_page](const testing::RecordedRequest&) {
    last_page->store(Clock::now().time_since_epoch().count());
    return reply;
  });
  const std::string hash = web::password::hash_password(Secret("correct-horse")).value();
  const auto admin = web::db::create_account(pool(), "admin@example.com", hash, true).value();
  web::session::BrowserSession browser;
  browser.account_id = admin.id;
  browser.session_epoch = admin.session_epoch;
  browser.issued_at = web::db::now_unix();
  const std::string cookie = browser.seal(web::session::SessionSigner(Secret(std::string(32, 's')))).value();
  start();
  const Json call = Json{{"name", "list_comments"}, {"arguments", Json{{"issue_id", "P-1"}}}};
  const std::string refused = mcp::id_in_use_response(Json(7));
  for (const bool by_admin : {true, false}) {
    SCOPED_TRACE(by_admin ? "signed out at /admin" : "cancelled by the client");
    std::int64_t account = 0;
    const std::string token = issue_token(account);
    bind_instance(account, FakeYouTrack::kToken);
    const std::string session = open_session(token);
    const std::size_t pages = yt_.requests("GET", "/api/issues/P-1/comments").size();
    RawConnection first(port_);
    first.send(raw_post(token, session, request(7, "tools/call", call), "close"));
    ASSERT_TRUE(testing::eventually(
        [&] { return yt_.requests("GET", "/api/issues/P-1/comments").size() > pages + 2; }));
    const Rpc again = post(token, session, request(7, "tools/call", call));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, refused);

    const auto stopped = Clock::now();
    if (by_admin) {
      const std::string body = fmt::format("account_id={}", account);
      RawConnection form(port_);
      form.send(fmt::format("POST /admin/accounts/force-logout HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                            "Cookie: {}={}\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: {}\r\n\r\n{}",
                            web::oauth::kSessionCookie, cookie, body.size(), body));
      ASSERT_TRUE(form.read_to_end()) << "the page did not answer";
      EXPECT_THAT(form.received(), HasSubstr("out everywhere: its sessions have ended"));
    } else {
      const Json cancelled{
          {"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", Json{{"requestId", 7}}}};
      EXPECT_EQ(post(token, session, cancelled).status, 202);
    }
    // Only a call left running fails this: it would read pages for 90 s.
    ASSERT_TRUE(first.read_to_end(std::chrono::seconds(30))) << "the first call was not stopped";
    const std::string& reply = first.received();
    if (by_admin) {
      ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply.substr(0, 300);
      EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), mcp::cut_response(Json(7)));
    } else {
      EXPECT_TRUE(reply.starts_with("HTTP/1.1 202 ")) << reply.substr(0, 300);
    }
    // The call has ended: no page comes after this.
    EXPECT_LT(Clock::time_point(Clock::duration(last_page->load())), stopped + std::chrono::seconds(1));
  }
}

// 64 calls waiting on YouTrack at once, served by two I/O threads: YouTrack
// answers none of them before all 64 wait on it at once, which happens only
// if no call holds a thread while it waits (the blocking pool has at most 16).
TEST_F(McpHttpService, CallsWaitingOnYouTrackHoldNoThread) {
  constexpr int kCalls = 64;
  Gathering gathering(kCalls, Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})"));
  yt_.on("GET", "/api/users/me", gathering.handler());
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  start();
  const std::string session = open_session(token);
  std::vector<std::future<Rpc>> calls;
  for (int id = 0; id < kCalls; ++id)
    calls.push_back(std::async(std::launch::async, [&, id] {
      return post(token, session, request(id + 2, "tools/call", Json{{"name", "get_current_user"}}));
    }));
  for (auto& call : calls) {
    Rpc reply = call.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_THAT(reply.body, HasSubstr("ann"));
  }
  EXPECT_EQ(gathering.most_held(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(yt_.requests("GET", "/api/users/me").size(), static_cast<std::size_t>(kCalls));
}

// The bytes a tree of `text` is charged as it is built.
std::size_t tree_of(const std::string& text) {
  std::size_t tree = 0;
  EXPECT_TRUE(json::parse(text, [&](std::size_t bytes) {
    tree += bytes;
    return true;
  }));
  return tree;
}

// Sixteen bodies of 512 KiB of one account at once, half of them failing in
// their one string, through a body lane of one thread and room for one of
// them with its tree (an account alone takes half the lane's bytes): each is
// parsed or refused with 429 and Retry-After, a failing parse within the
// same room, the room is free again once they are answered, and a large
// message parsed there serves its session like any other.
TEST_F(McpHttpService, LargeBodiesAreParsedOnTheBodyLaneWithinTheirShare) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  web::http::HttpTransportSettings transport;
  transport.parse_threads = 1;
  bounds_.parsing_bytes = 6 << 20;
  start(transport);
  // A string: its tree is about its size.
  const std::string ones = "\"" + std::string((512 << 10) - 2, '1') + "\"";
  ASSERT_LE(ones.size() + tree_of(ones), bounds_.parsing_bytes / 2);
  auto post_body = [&](const std::string& body) {
    return mcp::testing::send_mcp(port_, "POST", {"Content-Type: application/json", "Authorization: Bearer " + token},
                                  body);
  };
  const std::string unterminated = ones.substr(0, ones.size() - 1);
  std::vector<std::future<mcp::testing::HttpReply>> flood;
  for (int i = 0; i < 16; ++i) {
    const std::string& body = i % 2 == 0 ? ones : unterminated;
    flood.push_back(std::async(std::launch::async, [&] { return post_body(body); }));
  }
  for (int i = 0; i < 16; ++i) {
    auto reply = flood[i].get();
    if (reply.status == 429) {
      EXPECT_EQ(reply.header("retry-after"), "1");
      EXPECT_THAT(reply.body, HasSubstr("this account's requests being parsed hold its share of the service's room "
                                        "for parsing (at most 6 MiB for all accounts"));
      continue;
    }
    EXPECT_EQ(reply.status, 400u);
    EXPECT_THAT(reply.body, HasSubstr(i % 2 == 0 ? "Invalid Request" : "Parse error"));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post_body(ones).status, 400u);
  // A parse that fails in a string too long for the account's part is
  // refused there, as far as it read.
  auto outgrown = post_body("\"" + std::string(1 << 20, '1'));
  EXPECT_EQ(outgrown.status, 429u);
  EXPECT_THAT(outgrown.body, HasSubstr("this account's requests being parsed hold its share"));
  // A body larger than half the room is never admitted: the service's side.
  auto too_large = post_body(ones + std::string(bounds_.parsing_bytes / 2 - ones.size() + 1, ' '));
  EXPECT_EQ(too_large.status, 503u);
  EXPECT_THAT(too_large.body, HasSubstr("the requests being parsed hold too much (at most 6 MiB"));

  Json large = initialize();
  large["params"]["clientInfo"]["notes"] = Json::array();
  for (int i = 0; i < 10'000; ++i) large["params"]["clientInfo"]["notes"].push_back(i);
  Rpc opened = post(token, std::nullopt, large);
  ASSERT_EQ(opened.status, 200) << opened.body.substr(0, 200);
  EXPECT_EQ(opened.json()["result"]["serverInfo"]["name"], "orvane-mcp");
  EXPECT_EQ(post(token, opened.session, request(2, "ping")).body, R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

// Tool calls on YouTracks whose every request fails at once (a closed port,
// a server that resets each connection before answering), hundreds at a time
// on connections of their own: each is answered once, as JSON with its id
// and the error; the service stays up and stops cleanly.
TEST_F(McpHttpService, CallsFailingAtOnceAreEachAnsweredOnce) {
  constexpr int kCallsPerWave = 300;
  constexpr int kWaves = 2;
  yt_.on("GET", "/api/users/me", Reply::reset());
  struct Caller {
    std::string token;
    std::string session;
  };
  std::vector<Caller> callers;
  for (const std::string& upstream : {fmt::format("http://127.0.0.1:{}", closed_port()), yt_.base_url()}) {
    std::int64_t account = 0;
    callers.push_back({issue_token(account), ""});
    bind_instance(account, FakeYouTrack::kToken, upstream);
  }
  // Each account's wave at once, within its share.
  bounds_.calls = 4 * kCallsPerWave;
  start();
  for (Caller& caller : callers) caller.session = open_session(caller.token);
  int next_id = 2;
  for (int wave = 0; wave < kWaves; ++wave) {
    SCOPED_TRACE(fmt::format("wave {}", wave));
    std::vector<std::unique_ptr<RawConnection>> connections;
    std::vector<int> ids;
    for (int i = 0; i < kCallsPerWave; ++i) {
      const Caller& caller = callers[i % callers.size()];
      ids.push_back(next_id++);
      connections.push_back(std::make_unique<RawConnection>(port_));
      connections.back()->send(raw_post(caller.token, caller.session,
                                        request(ids.back(), "tools/call", Json{{"name", "get_current_user"}}), "close"));
    }
    for (int i = 0; i < kCallsPerWave; ++i) {
      ASSERT_TRUE(connections[i]->read_to_end(std::chrono::seconds(60))) << "call " << ids[i] << " unanswered";
      const std::string& reply = connections[i]->received();
      ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
      const auto body = reply.find("\r\n\r\n");
      ASSERT_NE(body, std::string::npos) << reply;
      auto answer = Json::parse(reply.substr(body + 4), nullptr, false);
      ASSERT_TRUE(answer.is_object()) << reply;
      EXPECT_EQ(answer["id"], ids[i]);
      EXPECT_TRUE(answer.contains("error") || answer["result"].value("isError", false)) << reply;
    }
  }
  for (const Caller& caller : callers)
    EXPECT_EQ(post(caller.token, caller.session, request(1, "ping")).body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

// Accounts arriving one after another, each keeping as many calls waiting on
// a hung YouTrack as it is admitted, take no more than their shares: the
// first half the calls, each later one less. Past its share an account's
// call is answered at once, 429 naming the bound, and its connection closed;
// all of them together stay below the server's connection cap, so /healthz,
// an existing account's and a new account's calls, and the greedy accounts'
// pings and cancellations are served.
TEST_F(McpHttpService, GreedyAccountsLeaveRoomForOthersAndTheirConnections) {
  constexpr std::size_t kCalls = 40;
  constexpr int kGreedy = 6;
  yt_.on("GET", "/api/users/me", Reply::hang());
  FakeYouTrack answering;
  answering.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})"));
  auto account_on = [&](const std::string& base_url) {
    std::int64_t account = 0;
    Caller caller{issue_token(account), ""};
    bind_instance(account, FakeYouTrack::kToken, base_url);
    return caller;
  };
  std::vector<Caller> greedy;
  for (int i = 0; i < kGreedy; ++i) greedy.push_back(account_on(""));
  Caller existing = account_on(answering.base_url());
  bounds_.calls = kCalls;
  max_connections_ = kCalls + 8;
  drain_grace_ = std::chrono::milliseconds(200);
  start();
  existing.session = open_session(existing.token);
  const Json current_user{{"name", "get_current_user"}};
  std::vector<std::unique_ptr<RawConnection>> waiting;
  std::vector<std::size_t> held;
  int next_id = 2;
  for (Caller& caller : greedy) {
    caller.session = open_session(caller.token);
    const std::size_t before = waiting.size();
    const int id = next_id;
    const std::string refused = call_until_refused(caller, current_user, next_id, waiting);
    held.push_back(waiting.size() - before);
    SCOPED_TRACE(fmt::format("greedy account {}, holding {}", held.size(), held.back()));
    expect_refusal(refused, id + static_cast<int>(held.back()), 429,
                   "this account has its share of the service's tool calls in progress (at most 40 at once");
    EXPECT_GE(held.back(), 1u);
  }
  EXPECT_EQ(held.front(), kCalls / 2);  // alone: half
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_LE(held[i], held[i - 1]);
  EXPECT_LT(waiting.size(), kCalls);

  RawConnection health(port_);
  health.send("GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(health.read_to_end());
  EXPECT_TRUE(health.received().starts_with("HTTP/1.1 200 ")) << health.received();
  Caller newcomer = account_on(answering.base_url());
  for (const Caller* caller : {&existing, &newcomer}) {
    Rpc answered = post(caller->token, caller->session.empty() ? open_session(caller->token) : caller->session,
                        request(2, "tools/call", current_user));
    EXPECT_EQ(answered.status, 200);
    EXPECT_THAT(answered.body, HasSubstr("ann"));
  }
  // The greediest is still refused; its pings and cancellations are not counted.
  std::vector<std::unique_ptr<RawConnection>> none;
  const int refused_id = next_id;
  expect_refusal(call_until_refused(greedy.front(), current_user, next_id, none), refused_id, 429,
                 "(at most 40 at once");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(post(greedy.front().token, greedy.front().session, request(1, "ping")).body,
            R"({"jsonrpc":"2.0","id":1,"result":{}})");
  Json cancelled{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", Json{{"requestId", 2}}}};
  EXPECT_EQ(post(greedy.front().token, greedy.front().session, cancelled).status, 202);
  ASSERT_TRUE(waiting.front()->read_until("\r\n\r\n"));
  EXPECT_TRUE(waiting.front()->received().starts_with("HTTP/1.1 202 ")) << waiting.front()->received();
}

// Each bound a call can pass says so in its own sentence, to the client and
// in the log line that names the bound and its value: 429 when what the
// account holds is why, 503 when it holds nothing and the others hold the
// bound, 413 when the call alone needs more than an account alone may hold.
// Pings are answered meanwhile, and a cancelled call gives its place back.
TEST_F(McpHttpService, ACallRefusedSaysWhichBoundItPassed) {
  yt_.on("GET", "/api/users/me", Reply::hang());
  std::vector<Caller> callers;
  for (int i = 0; i < 5; ++i) {
    std::int64_t account = 0;
    callers.push_back({issue_token(account), ""});
    bind_instance(account, FakeYouTrack::kToken);
  }
  bounds_.calls = 6;
  bounds_.call_bytes = 64 * 1024;
  drain_grace_ = std::chrono::milliseconds(200);
  // Before the service's threads log anything.
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_mcp::http=warn"), log::Format::Json, sink);
  start();
  for (Caller& caller : callers) caller.session = open_session(caller.token);
  auto padded = [](std::size_t bytes) {
    return Json{{"name", "get_current_user"}, {"arguments", Json{{"padding", std::string(bytes, 'x')}}}};
  };
  struct Step {
    int caller;
    std::size_t padding;
    int status;  // 0: waits on YouTrack
    std::string says;
    std::string bound;
  };
  // A call waiting holds three times its body.
  const Step steps[] = {
      {0, 10 * 1024, 0, "", ""},
      {0, 10 * 1024, 429,
       "this account's tool calls in progress hold its share of the service's room for calls (at most 64 KiB for "
       "all accounts, shared by those calling); try again once one has ended",
       "call_bytes"},
      {1, 8 * 1024, 503, "the tool calls in progress hold too much (at most 64 KiB for all accounts); try again in "
                          "a moment",
       "call_bytes"},
      // More than an account alone may hold: 413, and no Retry-After.
      {1, 33 * 512, 413,
       "the tool call needs more than one account alone may hold of the service's room for calls (at most 32 KiB of "
       "the 64 KiB for all accounts): it is too large for the service and will not fit however long one waits; ask "
       "for less, such as a smaller attachment or page",
       "call_bytes"},
      {0, 0, 0, "", ""},
      {0, 0, 0, "", ""},
      {0, 0, 429,
       "this account has its share of the service's tool calls in progress (at most 6 at once for all accounts, "
       "shared by those calling); try again once one has ended",
       "calls"},
      {1, 0, 0, "", ""},
      // The last call is kept for first calls: two more accounts' fit.
      {2, 0, 0, "", ""},
      {3, 0, 0, "", ""},
      {4, 0, 503, "the service has too many tool calls in progress (at most 6 at once for all accounts); try again "
                  "in a moment",
       "calls"},
  };
  std::vector<std::unique_ptr<RawConnection>> waiting;
  int next_id = 2;
  for (const Step& step : steps) {
    SCOPED_TRACE(fmt::format("caller {}, {} bytes of padding", step.caller, step.padding));
    const std::size_t before = waiting.size();
    const int id = next_id;
    const Caller& caller = callers[step.caller];
    // Each step sends one call: admitted, it waits; refused, it is answered.
    auto connection = std::make_unique<RawConnection>(port_);
    connection->send(raw_post(caller.token, caller.session, request(next_id++, "tools/call", padded(step.padding))));
    if (step.status == 0) {
      ASSERT_TRUE(testing::eventually([&] { return yt_.requests("GET", "/api/users/me").size() == before + 1; }));
      waiting.push_back(std::move(connection));
      continue;
    }
    ASSERT_TRUE(connection->read_to_end());
    expect_refusal(connection->received(), id, step.status, step.says);
    const std::vector<std::string> lines = sink->lines();
    ASSERT_FALSE(lines.empty());
    const Json logged = Json::parse(lines.back());
    EXPECT_EQ(logged["level"], "WARN");
    EXPECT_EQ(logged["fields"]["message"], "refusing a tool call: " + step.says);
    EXPECT_EQ(logged["fields"]["bound"], step.bound);
    EXPECT_EQ(logged["fields"]["limit"], step.bound == "calls" ? 6 : 64 * 1024);
    EXPECT_EQ(logged["fields"]["status"], step.status);
    EXPECT_EQ(post(caller.token, caller.session, request(1, "ping")).body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
  }
  // The second caller's call (id 9) ends: the fifth's now fits.
  Json cancelled{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", Json{{"requestId", 9}}}};
  EXPECT_EQ(post(callers[1].token, callers[1].session, cancelled).status, 202);
  ASSERT_TRUE(waiting[3]->read_until("\r\n\r\n"));
  EXPECT_TRUE(waiting[3]->received().starts_with("HTTP/1.1 202 ")) << waiting[3]->received();
  const std::size_t reached = yt_.requests("GET", "/api/users/me").size();
  // The place is given back once the 202 is written, which its client may
  // read first: a call refused meanwhile is sent again.
  std::vector<std::unique_ptr<RawConnection>> attempts;
  auto admitted = [&] {
    auto& attempt = attempts.emplace_back(std::make_unique<RawConnection>(port_));
    attempt->send(raw_post(callers[4].token, callers[4].session, request(next_id++, "tools/call", padded(0))));
    testing::eventually(
        [&] { return yt_.requests("GET", "/api/users/me").size() > reached || attempt->closed_by_server(); });
    return yt_.requests("GET", "/api/users/me").size() > reached;
  };
  EXPECT_TRUE(testing::eventually(admitted));
  stop();  // while the logger is still in place
}

// /api/users/me as YouTrack answers it, the full name `bytes` long.
std::string user_named(std::size_t bytes) {
  return R"({"id":"1-1","login":"ann","fullName":")" + std::string(bytes, 'x') + R"(","email":"a@x"})";
}

// The JSON-RPC answer at the end of a raw exchange read to its end.
Json answer_of(const std::string& received) {
  const auto body = received.find("\r\n\r\n");
  if (body == std::string::npos) return Json();
  return Json::parse(received.substr(body + 4), nullptr, false);
}

// A call's place lasts until its answer's last byte is written, and its
// account is charged for what the call holds meanwhile: an 8 MiB answer its
// client does not read keeps the place, and the same account's next call
// beside it, refused for room or not, is answered once the first answer is
// read whole.
TEST_F(McpHttpService, ACallHoldsItsPlaceUntilItsAnswerIsWritten) {
  constexpr std::size_t kMiB = 1024 * 1024;
  yt_.on("GET", "/api/users/me", Reply::json(user_named(8 * kMiB)));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  // Room for one call's 8 MiB reply and all it builds of it, and for no more
  // once one answer is held.
  bounds_.call_bytes = 128 * kMiB;
  start();
  const std::string session = open_session(token);
  const Json call = request(2, "tools/call", Json{{"name", "get_current_user"}});
  RawConnection unread(port_);
  unread.send(raw_post(token, session, call, "close"));
  // Its answer is being written: its head has come, and no more is read.
  ASSERT_TRUE(unread.read_until("\r\n\r\n"));
  RawConnection waiting(port_);
  waiting.send(raw_post(token, session, request(3, "tools/call", Json{{"name", "get_current_user"}}), "close"));
  ASSERT_TRUE(testing::eventually([&] { return yt_.requests("GET", "/api/users/me").size() >= 2; }));
  ASSERT_TRUE(unread.read_to_end());
  const Json whole = answer_of(unread.received());
  ASSERT_TRUE(whole.contains("result")) << unread.received().substr(0, 300);
  EXPECT_THAT(whole["result"]["content"][0]["text"].get<std::string>(), HasSubstr(std::string(8 * kMiB, 'x')));
  ASSERT_TRUE(waiting.read_to_end());
  EXPECT_TRUE(answer_of(waiting.received()).contains("result")) << waiting.received().substr(0, 300);
}

// Replies a call cannot hold end the call with the error of the bound they
// passed, whatever their shape, and leave its place free: a description
// past the account's share, a reply without end, pages that are always
// full, a custom field's value whose tree (not its text) passes the share,
// and pages without end of empty comments, whose records are charged as
// they accumulate. Alone, the call is larger than any share, and is told
// that waiting cannot help. The account's next call is answered.
TEST_F(McpHttpService, RepliesPastTheAccountsShareEndTheCallWithTheBound) {
  constexpr std::size_t kMiB = 1024 * 1024;
  Json page = Json::array();
  for (int i = 0; i < 100; ++i)
    page.push_back(Json{{"id", fmt::format("4-{}", i)}, {"text", std::string(1024, 'c')}, {"author", Json{{"login", "ann"}}}});
  yt_.on("GET", "/api/issues/P-1", Reply::json(R"({"id":"2-1","idReadable":"P-1"})"));
  yt_.on("GET", "/api/issues/P-1/comments", Reply::json(page.dump()));
  yt_.on("GET", "/api/users/{login}", Reply::json(user_named(4 * kMiB)));
  yt_.on("GET", "/api/users/me", Reply::json(user_named(10)));
  yt_.on("GET", "/api/issues/P-2", Reply::large(200, 1ULL << 34, true, "application/json"));
  std::string zeros = R"({"id":"2-3","idReadable":"P-3","customFields":[{"name":"Junk","value":[0)";
  for (std::size_t i = 0; i < kMiB / 2; ++i) zeros += ",0";
  yt_.on("GET", "/api/issues/P-3", Reply::json(zeros + "]}]}"));
  Json empty = Json::array();
  for (int i = 0; i < 100; ++i) empty.push_back(Json{{"id", fmt::format("4-{}", i)}});
  yt_.on("GET", "/api/issues/P-4", Reply::json(R"({"id":"2-4","idReadable":"P-4"})"));
  yt_.on("GET", "/api/issues/P-4/comments", Reply::json(empty.dump()));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  bounds_.call_bytes = 8 * kMiB;
  bounds_.calls = 1;
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_mcp=warn"), log::Format::Json, sink);
  start();
  const std::string session = open_session(token);
  struct Case {
    const char* name;
    Json call;
  };
  const Case cases[] = {
      {"a description past the share", Json{{"name", "get_user"}, {"arguments", Json{{"login", "bob"}}}}},
      {"pages that are always full", Json{{"name", "list_comments"}, {"arguments", Json{{"issue_id", "P-1"}}}}},
      {"a reply without end", Json{{"name", "get_issue"}, {"arguments", Json{{"issue_id", "P-2"}}}}},
      {"a tree past the share", Json{{"name", "get_issue"}, {"arguments", Json{{"issue_id", "P-3"}}}}},
      {"pages of empty comments", Json{{"name", "list_comments"}, {"arguments", Json{{"issue_id", "P-4"}}}}},
  };
  int id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rpc reply = post(token, session, request(id++, "tools/call", c.call));
    EXPECT_EQ(reply.status, 200);
    const Json answer = Json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(answer.contains("error")) << reply.body.substr(0, 300);
    EXPECT_EQ(answer["error"]["code"], -32000) << reply.body.substr(0, 300);
    EXPECT_THAT(answer["error"]["message"].get<std::string>(),
                HasSubstr("(at most 4 MiB of the 8 MiB for all accounts): it is too large for the service and will "
                          "not fit however long one waits"));
    const Rpc next = post(token, session, request(id++, "tools/call", Json{{"name", "get_current_user"}}));
    EXPECT_THAT(next.body, HasSubstr("ann")) << next.body.substr(0, 300);
  }
  EXPECT_LT(yt_.requests("GET", "/api/issues/P-1/comments").size(), 100u);
  // Their text alone would have let 2,000 pages in.
  EXPECT_LT(yt_.requests("GET", "/api/issues/P-4/comments").size(), 400u);
  // Logged as the service's own refusal, not as a failure to reach YouTrack.
  stop();  // while the logger is still in place
  std::size_t failed = 0, ended = 0;
  for (const std::string& line : sink->lines()) {
    const Json logged = Json::parse(line);
    const std::string message = logged["fields"]["message"];
    if (message == "tool call failed") {
      ++failed;
      EXPECT_THAT(logged["fields"]["error"].get<std::string>(), ::testing::StartsWith("the tool call needs more")) << line;
    }
    if (message.starts_with("ending a tool call: the tool call needs more")) {
      ++ended;
      EXPECT_EQ(logged["fields"]["bound"], "call_bytes");
    }
    EXPECT_EQ(line.find("transport error"), std::string::npos) << line;
    EXPECT_EQ(line.find(yt_.base_url()), std::string::npos) << line;
  }
  // The paged reads stop at the refused page without failing; the others fail.
  EXPECT_GE(failed, std::size(cases) - 2);
  EXPECT_EQ(ended, std::size(cases));
}

// A write whose reply passes the account's share, or whose reply's tree,
// or the answer made of it, does, was made all the same: a reply past the share is read to its end
// without being held, the call is answered
// that the write was made, with the new issue's id, and nothing is sent
// twice. The account's next call is answered.
TEST_F(McpHttpService, WritesWhoseRepliesPassTheShareAreAnsweredAsMade) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // 30 MB of small values, the ids at both ends as YouTrack may place them.
  auto small_values = [](std::string_view head, std::string_view tail) {
    std::string body(head);
    body += R"("customFields":[{"name":"Junk","value":[0)";
    while (body.size() < 30 * 1000 * 1000) body += ",0,0,0,0,0,0,0,0";
    return body + "]}]," + std::string(tail) + "}";
  };
  yt_.collection("/api/admin/projects", R"([{"id":"0-1","shortName":"P","name":"Project"}])");
  yt_.on("POST", "/api/issues", Reply::json(small_values(R"({"idReadable":"P-12","summary":"new",)",
                                                         R"("id":"2-12","$type":"Issue")")));
  yt_.on("POST", "/api/issues/P-12", Reply::json(small_values(R"({"summary":"renamed",)",
                                                              R"("idReadable":"P-12","id":"2-12")")));
  yt_.on("POST", "/api/issues/P-12/comments", Reply::json(small_values(R"({"id":"4-1","text":"hello",)", R"("x":1)")));
  // Held, but its tree passes the share.
  std::string zeros = R"({"idReadable":"P-13","customFields":[{"name":"Junk","value":[0)";
  for (std::size_t i = 0; i < kMiB / 2; ++i) zeros += ",0";
  yt_.on("POST", "/api/issues/P-13", Reply::json(zeros + "]}]}"));
  // A tag made whose reply passes the share is attached by its id.
  yt_.on("GET", "/api/tags", Reply::json("[]"));
  yt_.on("POST", "/api/tags", Reply::json(small_values(R"({"name":"t",)", R"("id":"6-1")")));
  yt_.on("POST", "/api/issues/P-12/tags", [](const RecordedRequest& r) {
    return Reply::json(Json::parse(r.body).value("id", "") == "6-1" ? R"({"id":"6-1","name":"t"})" : "{}");
  });
  // Its record made, but its answer passes the share.
  yt_.on("POST", "/api/issues/P-14",
         Reply::json(R"({"idReadable":"P-14","description":")" + std::string(600 * 1024, 'x') + R"("})"));
  yt_.on("GET", "/api/users/me", Reply::json(user_named(10)));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  bounds_.call_bytes = 8 * kMiB;
  bounds_.calls = 1;
  start();
  const std::string session = open_session(token);
  const struct Case {
    const char* path;
    Json call;
    std::vector<std::string> says;
  } cases[] = {
      {"/api/issues",
       Json{{"name", "create_issue"}, {"arguments", Json{{"project_short_name", "P"}, {"summary", "new"}}}},
       {R"("ok": true)", R"("idReadable": "P-12")", R"("id": "2-12")", "Created issue P-12; YouTrack's reply (300000", "do not repeat"}},
      {"/api/issues/P-12",
       Json{{"name", "update_issue"}, {"arguments", Json{{"issue_id", "P-12"}, {"summary", "renamed"}}}},
       {R"("ok": true)", R"("issue_id": "P-12")", "Updated issue P-12; YouTrack's reply (300000", "do not repeat"}},
      // Its answer needs nothing of the reply.
      {"/api/issues/P-12/comments",
       Json{{"name", "add_comment"}, {"arguments", Json{{"issue_id", "P-12"}, {"text", "hello"}}}},
       {"{\n  \"ok\": true,\n  \"issue_id\": \"P-12\"\n}"}},
      {"/api/issues/P-13",
       Json{{"name", "update_issue"}, {"arguments", Json{{"issue_id", "P-13"}, {"description", "d"}}}},
       {R"("ok": true)", R"("idReadable": "P-13")", "Updated issue P-13; YouTrack's reply (104864", "do not repeat"}},
      {"/api/issues/P-12/tags",
       Json{{"name", "add_issue_tag"}, {"arguments", Json{{"issue_id", "P-12"}, {"tag", "t"}, {"create", true}}}},
       {R"("id": "6-1")", R"("created": true)"}},
      {"/api/issues/P-14",
       Json{{"name", "update_issue"}, {"arguments", Json{{"issue_id", "P-14"}, {"description", "d"}}}},
       {R"("ok": true)", R"("idReadable": "P-14")", "Updated issue P-14; YouTrack's reply was too large", "do not repeat"}},
  };
  int id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Rpc reply = post(token, session, request(id++, "tools/call", c.call));
    EXPECT_EQ(reply.status, 200);
    const Json answer = Json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(answer.contains("result")) << reply.body.substr(0, 300);
    EXPECT_EQ(answer["result"]["isError"], false);
    const std::string text = answer["result"]["content"][0]["text"];
    for (const std::string& said : c.says) EXPECT_THAT(text, HasSubstr(said));
    EXPECT_EQ(yt_.requests("POST", c.path).size(), 1u);
    const Rpc next = post(token, session, request(id++, "tools/call", Json{{"name", "get_current_user"}}));
    EXPECT_THAT(next.body, HasSubstr("ann")) << next.body.substr(0, 300);
  }
  EXPECT_EQ(yt_.requests("POST", "/api/tags").size(), 1u);
  EXPECT_EQ(yt_.writes().size(), std::size(cases) + 1);
}

// A call runs for its bound of time at most, however its YouTrack waits: the
// reads of a get_issue after the first hang, and the call is answered with
// the error naming the bound once it has run for it; its place is free
// again (one call at once), so the next call is answered.
TEST_F(McpHttpService, ACallPastItsTimeIsAnsweredWithTheBound) {
  yt_.on("GET", "/api/issues/P-1", Reply::json(R"({"id":"2-1","idReadable":"P-1"})"));
  for (const char* part : {"/api/issues/P-1/comments", "/api/issues/P-1/timeTracking/workItems",
                           "/api/issues/P-1/sprints", "/api/issues/P-1/links"})
    yt_.on("GET", part, Reply::hang());
  yt_.on("GET", "/api/users/me", Reply::json(user_named(3)));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  bounds_.call_time = std::chrono::seconds(1);
  bounds_.calls = 1;
  start();
  const std::string session = open_session(token);
  const auto began = std::chrono::steady_clock::now();
  const Rpc reply =
      post(token, session, request(2, "tools/call", Json{{"name", "get_issue"}, {"arguments", Json{{"issue_id", "P-1"}}}}));
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  EXPECT_EQ(reply.status, 200);
  const Json answer = Json::parse(reply.body, nullptr, false);
  ASSERT_TRUE(answer.contains("error")) << reply.body;
  EXPECT_EQ(answer["error"]["code"], -32000) << reply.body;
  EXPECT_THAT(answer["error"]["message"].get<std::string>(),
              HasSubstr("the tool call ran past the time the service allows a whole call (at most 1 s)"));
  // Nothing is read after the bound, nor tried again.
  EXPECT_LE(yt_.requests("GET", "/api/issues/P-1/comments").size(), 1u);
  EXPECT_THAT(post(token, session, request(3, "tools/call", Json{{"name", "get_current_user"}})).body,
              HasSubstr("ann"));
}

// An answer's write ends only when the client stops taking it: a 16 MiB
// answer read slowly arrives whole, though its write outlasts the stall the
// write allows, as the same answer to a client that reads nothing shows: that
// one is given up meanwhile, once nothing of it has been taken for the stall.
// The slow reader takes a piece far more often than the stall, and so slowly
// that its answer could not be whole before the other is given up.
TEST_F(McpHttpService, ASlowReaderGetsItsAnswerWholeAndOneReadingNothingIsLetGo) {
  constexpr std::size_t kMiB = 1024 * 1024;
  yt_.on("GET", "/api/users/me", Reply::json(user_named(16 * kMiB)));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  write_stall_ = std::chrono::seconds(5);
  bounds_.call_bytes = 1024 * kMiB;  // room for both calls' replies and what they build, at once
  start();
  const std::string session = open_session(token);
  // Two calls in flight at once in one session, so each has an id of its own.
  const Json call = Json{{"name", "get_current_user"}};
  RawConnection reads_nothing(port_);
  reads_nothing.send(raw_post(token, session, request(2, "tools/call", call), "close"));
  RawConnection slow(port_);
  slow.send(raw_post(token, session, request(3, "tools/call", call), "close"));
  constexpr auto kPause = std::chrono::milliseconds(100);
  bool slow_ended = false;
  ASSERT_TRUE(testing::eventually(
      [&] {
        slow_ended = slow.read_slowly(32 * 1024, kPause, kPause);
        return slow_ended || reads_nothing.closed_by_server();
      },
      std::chrono::minutes(2)));
  ASSERT_FALSE(slow_ended) << "the slow answer ended before the unread one was given up: " << slow.received().substr(0, 300);
  ASSERT_TRUE(slow.read_to_end());
  const Json whole = answer_of(slow.received());
  ASSERT_TRUE(whole.contains("result")) << slow.received().substr(0, 300);
  EXPECT_THAT(whole["result"]["content"][0]["text"].get<std::string>(), HasSubstr(std::string(16 * kMiB, 'x')));
  ASSERT_TRUE(reads_nothing.read_to_end());
  EXPECT_LT(reads_nothing.received().size(), slow.received().size());
}

// Below the descriptors its bounds let clients hold (the sum docs/deployment.md
// gives: 172,148 under the default bounds), the service warns at start-up
// with the figure, which follows the bounds. The limit is cut in a child
// process, as a hard limit once lowered cannot be raised back.
TEST_F(McpHttpService, AnOpenFileLimitBelowTheBoundsIsWarnedWithTheFigure) {
  struct Case {
    const char* name;
    std::size_t connections, calls;
    const char* figure;
  } cases[] = {
      {"default bounds", 1000, 400, "172148"},
      // 2 × 10 + 2 × 4 + (256 pools + 4) × (256 kept + 2) + 100
      {"10 connections, 4 calls", 10, 4, "67208"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = [&] {
      rlimit limit{4096, 4096};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
      auto sink = std::make_shared<log::MemorySink>();
      log::ScopedLogger logger(*log::Filter::parse("orvane_web::web=warn"), log::Format::Json, sink);
      web::http::HostedOptions options;
      options.admission.connections = c.connections;
      options.admission.calls = c.calls;
      // Fails on the missing keys, after the limit is judged.
      (void)web::http::serve_hosted({"127.0.0.1:0", kPublic, url_}, Environment::fixed({}),
                                    web::http::stop_after([] {}), options);
      const std::string sentence = fmt::format("below the {} descriptors the service's bounds need", c.figure);
      for (const auto& line : sink->lines())
        if (line.find(sentence) != std::string::npos) std::_Exit(0);
      std::_Exit(1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(McpHttpService, StartUpFailuresEndBeforeServing) {
  const auto served = web::http::stop_after([] { ADD_FAILURE() << "served"; });
  // A missing master key is reported first, even with the session key missing too.
  auto no_keys = web::http::serve_hosted({"127.0.0.1:0", kPublic, url_}, Environment::fixed({}), served);
  ASSERT_FALSE(no_keys.has_value());
  EXPECT_THAT(no_keys.error().message(), HasSubstr("ORVANE_MCP_MASTER_KEY is required"));

  auto bad_url = web::http::serve_hosted({"127.0.0.1:0", "", url_}, keys(), served);
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_EQ(bad_url.error().message(), "public base URL is not a valid URL: ");

  // A database it may read but not write: refused before serving, the file named.
  auto read_only = web::http::serve_hosted({"127.0.0.1:0", kPublic, url_ + "?mode=ro"}, keys(), served);
  ASSERT_FALSE(read_only.has_value());
  EXPECT_EQ(read_only.error().message(),
            fmt::format("the SQLite database {} is opened read-only (mode=ro in the database URL), but the service "
                        "must write it: remove mode=ro from the URL",
                        (dir_.path() / "state.db").string()));
  EXPECT_EQ(read_only.error().root_message(), "attempt to write a readonly database");

  const std::string taken = fmt::format("127.0.0.1:{}", yt_.port());
  auto busy = web::http::serve_hosted({taken, kPublic, url_}, keys(), served);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().message(), "binding HTTP listener on " + taken);
}

// The store keeps its sessions in the order of their use, all together and
// per account, and each step takes its oldest from the front: a new session
// past its account's limit drops that account's least recently used one, a
// new session drops every idle one (oldest use first, a use making one young
// again), a session met idle is dropped, and ending an account ends its
// sessions alone. After each step the store holds as many sessions as it
// should; at the end each session is live or gone as it should be.
TEST(McpHttpTransport, SessionsAreDroppedInTheOrderOfTheirUse) {
  enum class Op { open, use, end_account };
  struct Step {
    int at_ms;  // the clock's time, from the case's start
    Op op;
    char session;  // named by the step that opens it; none for end_account
    std::optional<std::int64_t> account;  // none: a caller no bearer check knows
    std::size_t expect;  // a use's status, or how many sessions an end ended
    std::size_t stored;  // sessions in the store after the step
  };
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<Step> steps;
    std::string live, gone;
  };
  const Case cases[] = {
      {"past its account's limit, the account's least recently used goes",
       2,
       {{0, Op::open, 'a', 7, 0, 1},
        {0, Op::open, 'b', 7, 0, 2},
        {0, Op::open, 'x', 8, 0, 3},
        {0, Op::use, 'a', 7, 200, 3},  // b is now account 7's least recently used
        {0, Op::open, 'c', 7, 0, 3}},
       "acx",
       "b"},
      {"a new session drops the idle ones, the oldest use first",
       100,
       {{0, Op::open, 'a', 1, 0, 1},
        {40, Op::open, 'b', 2, 0, 2},
        {80, Op::open, 'c', 1, 0, 3},
        {90, Op::use, 'a', 1, 200, 3},
        {150, Op::open, 'd', 3, 0, 3},  // b unused for 110 ms
        {185, Op::open, 'e', 3, 0, 3}},  // c for 105 ms; a, used at 90, stays
       "ade",
       "bc"},
      {"a session met idle is dropped, one at its idle time is not",
       100,
       {{0, Op::open, 'a', std::nullopt, 0, 1},
        {100, Op::use, 'a', std::nullopt, 200, 1},
        {150, Op::open, 'b', std::nullopt, 0, 2},
        {201, Op::use, 'a', std::nullopt, 404, 1}},
       "b",
       "a"},
      {"ending an account ends its sessions alone",
       100,
       {{0, Op::open, 'a', 7, 0, 1},
        {0, Op::open, 'b', 7, 0, 2},
        {0, Op::open, 'x', 8, 0, 3},
        {0, Op::end_account, 0, 7, 2, 1},
        {0, Op::end_account, 0, 7, 0, 1},
        {0, Op::open, 'c', 7, 0, 2}},
       "xc",
       "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    web::http::HttpTransportSettings settings;
    settings.max_sessions_per_account = c.limit;
    settings.session_idle_timeout = std::chrono::milliseconds(100);
    ManualSteadyClock clock;
    const auto start = clock.now();
    settings.clock = clock.reader();
    web::http::StreamableHttpTransport transport(
        [] { return std::make_shared<const mcp::OrvaneMcpServer>(mcp::OrvaneMcpServer::per_account(nullptr)); },
        settings);
    auto handle = [&](const std::optional<std::int64_t>& account, const std::string& session, const std::string& body) {
      web::http::Request r;
      r.method = "POST";
      r.headers.add("content-type", "application/json");
      if (!session.empty()) r.headers.add("mcp-session-id", session);
      r.body = body;
      std::optional<mcp::Principal> caller;
      if (account) caller = mcp::Principal{*account, "client", std::nullopt};
      return transport.handle({r, caller});
    };
    const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    std::map<char, std::pair<std::string, std::optional<std::int64_t>>> sessions;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(fmt::format("at {} ms, {}", step.at_ms, step.session));
      clock.advance(start + std::chrono::milliseconds(step.at_ms) - clock.now());
      switch (step.op) {
        case Op::open: {
          auto opened = handle(step.account, "", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
          ASSERT_EQ(opened.status, 200u);
          sessions[step.session] = {std::string(opened.headers.get("mcp-session-id").value_or("")), step.account};
          break;
        }
        case Op::use:
          EXPECT_EQ(handle(step.account, sessions.at(step.session).first, ping).status, step.expect);
          break;
        case Op::end_account:
          EXPECT_EQ(transport.end_account(*step.account), step.expect);
          break;
      }
      EXPECT_EQ(transport.session_count(), step.stored);
    }
    for (char name : c.live) {
      const auto& [id, account] = sessions.at(name);
      EXPECT_EQ(handle(account, id, ping).status, 200u) << name << " is gone";
    }
    for (char name : c.gone) {
      const auto& [id, account] = sessions.at(name);
      EXPECT_EQ(handle(account, id, ping).status, 404u) << name << " is still live";
    }
  }
}

TEST(McpHttpTransport, ABodyOverTheInPlaceSizeIsParsedWithinTheBudget) {
  const std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
  const std::string padded =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"pad":")" + std::string(1000, 'x') + R"("}})";
  // A body and its tree, in a caller's half of the budget.
  const std::size_t fits = 2 * (padded.size() + tree_of(padded));
  // As many bytes of nested empty arrays: a tree many times larger.
  std::string arrays = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"pad":[[]],"more":[)";
  while (arrays.size() + 10 <= padded.size()) arrays += "[[]],";
  arrays += "[]]}}";
  arrays.insert(arrays.size() - 4, std::string(padded.size() - arrays.size(), ' '));
  ASSERT_EQ(arrays.size(), padded.size());
  ASSERT_GT(tree_of(arrays), 2 * tree_of(padded));
  struct Case {
    const char* name;
    std::size_t in_place;
    std::size_t budget;
    std::string body;
    unsigned status;
    std::string text;  // expected in the body
  } cases[] = {
      {"in place, whatever the budget", init.size(), 0, init, 200, "protocolVersion"},
      // A caller alone takes half the lane's bytes.
      {"on the lane, within the caller's share", init.size(), fits, padded, 200, "protocolVersion"},
      {"on the lane, its body past the caller's share", init.size(), 2 * padded.size() - 1, padded, 503,
       "the requests being parsed hold too much"},
      {"on the lane, its tree past the caller's share", init.size(), fits - 2, padded, 429,
       "requests being parsed hold its share of the service's room for parsing"},
      {"nested empty arrays of as many bytes, past it", init.size(), fits, arrays, 429,
       "requests being parsed hold its share of the service's room for parsing"},
      {"not JSON, on the lane", 0, 64 * 1024, "{" + std::string(100, ' '), 400, "Parse error"},
      {"not a message, on the lane", 0, 64 * 1024, "[1,1,1]", 400, "Invalid Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web::http::HttpTransportSettings settings;
    settings.parse_in_place = c.in_place;
    settings.parse_threads = 1;
    web::http::StreamableHttpTransport transport(
        [] { return std::make_shared<const mcp::OrvaneMcpServer>(mcp::OrvaneMcpServer::per_account(nullptr)); },
        settings, {.parsing_bytes = c.budget});
    web::http::Request post;
    post.method = "POST";
    post.headers.add("content-type", "application/json");
    post.body = c.body;
    auto answer = transport.handle({post, std::nullopt});
    EXPECT_EQ(answer.status, c.status);
    EXPECT_THAT(answer.body, HasSubstr(c.text));
    EXPECT_EQ(std::string(answer.headers.get("retry-after").value_or("")), c.status >= 429 ? "1" : "");
  }
}

// What `mcp serve` answers a tool call is the envelope of its result's tree,
// byte for byte, whatever the text and however long.
TEST(McpHttpTransport, ACallsAnswerIsTheEnvelopeOfItsResultsTree) {
  web::http::StreamableHttpTransport transport(
      [] { return std::make_shared<const mcp::OrvaneMcpServer>(mcp::testing::echo_server()); }, {});
  auto handle = [&](const std::string& session, const std::string& body) {
    web::http::Request r;
    r.method = "POST";
    r.headers.add("content-type", "application/json");
    if (!session.empty()) r.headers.add("mcp-session-id", session);
    r.body = body;
    return transport.handle({r, mcp::Principal{7, "client", std::nullopt}});
  };
  const auto opened = handle("", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  ASSERT_EQ(opened.status, 200u);
  const std::string session(opened.headers.get("mcp-session-id").value_or(""));
  std::string awkward;
  for (int c = 0; c < 0x80; ++c) awkward += static_cast<char>(c);
  awkward += "\"\\/ é 中文 😀 \u2028";
  std::string large;
  while (large.size() < 300 * 1024) large += awkward;
  int id = 2;
  for (const std::string& text : {std::string(), std::string("plain"), awkward, large}) {
    SCOPED_TRACE(text.size());
    const Json call{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                    {"params", Json{{"name", "echo_read"}, {"arguments", Json{{"text", text}}}}}};
    const auto answer = handle(session, call.dump());
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, mcp::result_response(id++, to_json(mcp::CallToolResult::success(
                                                          json::pretty(Json{{"echo", text}})))));
  }
}

// Every account's calls go to one client.
class OneClient final : public mcp::AccountClients {
 public:
  explicit OneClient(client::Client client) : client_(std::move(client)) {}
  Result<client::Client> client_for_account(std::int64_t, mcp::CallReplies) const override { return client_; }

 private:
  client::Client client_;
};

// How a call of a session ended decides its answer. While the call waits on
// YouTrack, each case does its part: nothing, the client's cancellation, the
// end of the call's session (DELETE, or its account opening one more at its
// limit), its server cutting it as at the end of a drain (the call's own
// cancellation, as the tool lane gives it), or the service ending its
// account's sessions. A call the client cancelled gets the 202 of a message
// that needs none; one whose session ended the 404 of any request of an
// ended session; one its server cut, or whose account's sessions were ended,
// the error that the server stopped, as over stdio, never an empty one. Each cut drops the
// call's YouTrack request. The log says how the call ended, a cancellation
// by the client as no failure.
TEST(McpHttpTransport, ACallIsAnsweredAsItEnded) {
  enum class During { nothing, client_cancels, session_deleted, session_evicted, server_cuts, account_ended };
  struct Case {
    const char* name;
    During during;
    unsigned status;
    std::string body;  // the whole body, or for JSON a part of it
    bool json;
    std::string logged;  // the call's last event: its level and message
  };
  const std::string cut = "WARN tool call cut before it ended";
  const Case cases[] = {
      {"ran its course", During::nothing, 200, R"(\"ann\")", true, "INFO tool call succeeded"},
      {"cancelled by its client", During::client_cancels, 202, "", false, "INFO tool call cancelled by the client"},
      {"its session deleted", During::session_deleted, 404, "Not Found: Session not found", false, cut},
      {"its session evicted at the account's limit", During::session_evicted, 404, "Not Found: Session not found",
       false, cut},
      {"cut by its server", During::server_cuts, 200,
       R"("error":{"code":-32603,"message":"the server stopped before the call ended"})", true, cut},
      {"its account's sessions ended", During::account_ended, 200,
       R"("error":{"code":-32603,"message":"the server stopped before the call ended"})", true, cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<log::MemorySink>();
    log::ScopedLogger logger(*log::Filter::parse("orvane_mcp::server=info"), log::Format::Json, sink);
    FakeYouTrack yt;
    auto accounts = std::make_shared<const OneClient>(
        client::Client::create(yt.base_url(), FakeYouTrack::kToken, kNoRetryPauses).value());
    web::http::HttpTransportSettings settings;
    settings.max_sessions_per_account = 1;
    web::http::StreamableHttpTransport transport(
        [accounts] { return std::make_shared<const mcp::OrvaneMcpServer>(mcp::OrvaneMcpServer::per_account(accounts)); },
        settings);
    const mcp::Principal caller{7, "client", std::nullopt};
    auto send = [&](const std::string& method, const std::string& session, const std::string& body) {
      web::http::Request r;
      r.method = method;
      r.headers.add("content-type", "application/json");
      if (!session.empty()) r.headers.add("mcp-session-id", session);
      r.body = body;
      return transport.handle({r, caller});
    };
    const std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
    const std::string session(send("POST", "", initialize).headers.get("mcp-session-id").value_or(""));
    ASSERT_FALSE(session.empty());
    auto cancellation = std::make_shared<client::Cancellation>();
    yt.on("GET", "/api/users/me", [&](const RecordedRequest&) {
      switch (c.during) {
        case During::nothing:
          return Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})");
        case During::client_cancels:
          send("POST", session, R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
          break;
        case During::session_deleted:
          send("DELETE", session, "");
          break;
        case During::session_evicted:
          send("POST", "", initialize);
          break;
        case During::server_cuts:
          cancellation->cancel();
          break;
        case During::account_ended:
          transport.end_account(caller.account_id);
          break;
      }
      return Reply::hang();
    });
    boost::asio::io_context io(1);
    auto answered = boost::asio::co_spawn(
        io,
        client::run_suspendable(
            io.get_executor(),
            [&] {
              return send("POST", session,
                          R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_current_user"}})");
            },
            cancellation),
        boost::asio::use_future);
    io.run();
    const web::http::Response response = answered.get();
    EXPECT_EQ(response.status, c.status);
    if (c.json) {
      auto answer = Json::parse(response.body, nullptr, false);
      ASSERT_TRUE(answer.is_object()) << response.body;
      EXPECT_EQ(answer["id"], 2);
      EXPECT_THAT(response.body, HasSubstr(c.body));
    } else {
      EXPECT_EQ(response.body, c.body);
    }
    const std::vector<std::string> lines = sink->lines();
    ASSERT_FALSE(lines.empty());
    const Json last = Json::parse(lines.back());
    EXPECT_EQ(last["level"].get<std::string>() + " " + last["fields"]["message"].get<std::string>(), c.logged);
    EXPECT_TRUE(eventually([&] { return yt.abandoned() == (c.during == During::nothing ? 0u : 1u); }));
  }
}

// A call waiting on YouTrack keeps its tool's decoded arguments, not the
// message it came in: the tree is freed before the call runs and gives back
// its body's place in the body lane's share, so that a body as large is
// admitted while the call waits. The bulk is in `_meta`, which no tool
// reads, or in an argument no record declares.
TEST(McpHttpTransport, ACallWaitingOnYouTrackKeepsNothingOfItsMessage) {
  std::string empties = "[{}";
  while (empties.size() + 4 <= 256 * 1024) empties += ",{}";
  empties += "]";
  struct Case {
    const char* name;
    std::string params;
  };
  const Case cases[] = {
      {"in _meta", R"({"name":"get_current_user","_meta":{"a":)" + empties + "}}"},
      {"in an undeclared argument", R"({"name":"get_current_user","arguments":{"junk":)" + empties + "}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.on("GET", "/api/users/me", Reply::hang());
    auto accounts = std::make_shared<const OneClient>(
        client::Client::create(yt.base_url(), FakeYouTrack::kToken, kNoRetryPauses).value());
    const std::string call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":)" + c.params + "}";
    const std::string ping_head = R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"_meta":{"pad":")";
    const std::string ping = ping_head + std::string(call.size() - ping_head.size() - 4, 'x') + R"("}}})";
    ASSERT_EQ(ping.size(), call.size());
    web::http::HttpTransportSettings settings;
    settings.parse_in_place = 0;
    settings.parse_threads = 1;
    // The account alone takes half: room for one of the two bodies with its tree.
    web::http::StreamableHttpTransport transport(
        [accounts] { return std::make_shared<const mcp::OrvaneMcpServer>(mcp::OrvaneMcpServer::per_account(accounts)); },
        settings, {.parsing_bytes = 2 * (call.size() + tree_of(call))});
    auto send = [&](const std::string& session, const std::string& body) {
      web::http::Request r;
      r.method = "POST";
      r.headers.add("content-type", "application/json");
      if (!session.empty()) r.headers.add("mcp-session-id", session);
      r.body = body;
      return transport.handle({r, mcp::Principal{7, "client", std::nullopt}});
    };
    const std::string session(send("", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})")
                                  .headers.get("mcp-session-id")
                                  .value_or(""));
    ASSERT_FALSE(session.empty());
    auto cancellation = std::make_shared<client::Cancellation>();
    boost::asio::io_context io(1);
    auto answered = boost::asio::co_spawn(
        io, client::run_suspendable(io.get_executor(), [&] { return send(session, call); }, cancellation),
        boost::asio::use_future);
    std::thread running([&] { io.run(); });
    EXPECT_TRUE(eventually([&] { return yt.requests("GET", "/api/users/me").size() == 1; }));
    const web::http::Response pinged = send(session, ping);
    EXPECT_EQ(pinged.status, 200u) << pinged.body;
    EXPECT_EQ(pinged.body, R"({"jsonrpc":"2.0","id":3,"result":{}})");
    cancellation->cancel();
    running.join();
    EXPECT_THAT(answered.get().body, HasSubstr("the server stopped before the call ended"));
  }
}

// An account's calls whose bytes together pass its part, though each fits
// alone, are all answered, each with the text it has alone, and together ask
// YouTrack about what they ask one after another: a call refused room waits
// where it stands, the oldest never runs again. Here eight get_issue of 2,000
// comments at once, each holding at its most nearly what the account may hold.
TEST_F(McpHttpService, AnAccountsCallsThatPassItsPartTogetherAreAllAnswered) {
  constexpr std::size_t kMiB = 1024 * 1024;
  Json comments = Json::array();
  for (int i = 0; i < 2000; ++i)
    comments.push_back(Json{{"id", fmt::format("4-{}", i)}, {"text", fmt::format("comment {} {}", i, std::string(200, 'c'))},
                            {"author", Json{{"login", "ann"}, {"fullName", "Ann"}}}});
  yt_.on("GET", "/api/issues/P-1", Reply::json(R"({"id":"2-1","idReadable":"P-1","summary":"many comments"})"));
  yt_.collection("/api/issues/P-1/comments", comments.dump());
  for (const char* part : {"/api/issues/P-1/timeTracking/workItems", "/api/issues/P-1/sprints", "/api/issues/P-1/links"})
    yt_.on("GET", part, Reply::json("[]"));
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  bounds_.call_bytes = 10 * kMiB;
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_mcp::http=debug"), log::Format::Json, sink);
  start();
  const std::string session = open_session(token);
  const Json call{{"name", "get_issue"}, {"arguments", Json{{"issue_id", "P-1"}}}};
  const Rpc alone = post(token, session, request(2, "tools/call", call));
  const Json alone_answer = Json::parse(alone.body, nullptr, false);
  ASSERT_TRUE(alone_answer.contains("result")) << alone.body.substr(0, 300);
  const std::size_t pages_alone = yt_.requests("GET", "/api/issues/P-1/comments").size();
  std::vector<std::future<Rpc>> calls;
  for (int id = 3; id < 11; ++id)
    calls.push_back(std::async(std::launch::async, [&, id] { return post(token, session, request(id, "tools/call", call)); }));
  for (auto& answered : calls) {
    const Rpc reply = answered.get();
    const Json answer = Json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(answer.contains("result")) << reply.body.substr(0, 300);
    EXPECT_EQ(answer["result"], alone_answer["result"]);
  }
  stop();  // while the logger is still in place
  std::size_t waited = 0, again = 0;
  for (const std::string& line : sink->lines()) {
    if (line.find("waiting for room") != std::string::npos) ++waited;
    if (line.find("running a tool call again") != std::string::npos) ++again;
  }
  EXPECT_GT(waited, 0u) << "the calls never passed the account's part together";
  // Each call builds its answer at its end, when it holds the most: the
  // younger ones give way once at most, having read what they read once.
  EXPECT_LE(again, 7u);
  const std::size_t pages = yt_.requests("GET", "/api/issues/P-1/comments").size() - pages_alone;
  EXPECT_LE(pages, 2 * 8 * pages_alone) << "the calls asked for " << pages << " pages, one alone for " << pages_alone;
}

// A timeline of many issues is answered within the account's share with the
// text mcp stdio answers: each issue's record is given back once its entry
// is made, where keeping every record charged passed the share after a few
// hundred issues. The text is built of entries charged as they are kept.
TEST_F(McpHttpService, ALongTimelineIsAnsweredWithinTheShareAsStdioAnswersIt) {
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr int kIssues = 2000;
  serve_timeline_project(yt_, kIssues);
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  bind_instance(account, FakeYouTrack::kToken);
  bounds_.call_bytes = 16 * kMiB;
  start();
  const std::string session = open_session(token);
  const Json call{{"name", "get_issue_timeline"}, {"arguments", Json{{"query", "project: T"}}}};
  const Rpc reply = post(token, session, request(2, "tools/call", call));
  const Json answer = Json::parse(reply.body, nullptr, false);
  ASSERT_TRUE(answer.contains("result")) << reply.body.substr(0, 300);
  const std::string served = answer["result"]["content"][0]["text"];

  const mcp::OrvaneMcpServer stdio(
      mcp::ClientSource{mcp::ClientSource::Single{std::make_shared<const client::Client>(fake_client(yt_))}});
  auto local = mcp::prepare_tools_call(stdio, "get_issue_timeline", call["arguments"], false)(mcp::RequestContext{});
  ASSERT_TRUE(local) << local.error().message;
  ASSERT_EQ(local->texts.size(), 1u);
  EXPECT_EQ(served, local->texts.front());
  EXPECT_EQ(Json::parse(served)["entries"].size(), static_cast<std::size_t>(kIssues));
  // One read of each issue, by each of the two.
  std::size_t issue_reads = 0;
  for (const auto& r : yt_.journal()) issue_reads += r.path.starts_with("/api/issues/T-") ? 1 : 0;
  EXPECT_EQ(issue_reads, 2u * kIssues);
}

}  // namespace
}  // namespace orvane::testing
