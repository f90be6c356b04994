#include "client/client.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <thread>

#include "base/log.h"
#include "base/url.h"
#include "client/base_url.h"
#include "client/redirect.h"
#include "support/client_options.h"
#include "support/fake_youtrack.h"

namespace orvane::client {
namespace {

using orvane::testing::closed_port;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;
using namespace std::chrono_literals;

Client make_client(const FakeYouTrack& yt, ClientOptions options = {}) {
  auto c = Client::create(yt.base_url(), FakeYouTrack::kToken, options);
  EXPECT_TRUE(c) << c.error().to_string();
  return *c;
}

// The "retrying GET" events written while it lives, as parsed JSON lines.
class RetryLog {
 public:
  std::vector<nlohmann::ordered_json> events() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& line : sink_->lines()) out.push_back(nlohmann::ordered_json::parse(line));
    return out;
  }

 private:
  std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger_{*log::Filter::parse("orvane_client::client=debug"), log::Format::Json, sink_};
};

TEST(RestClientTest, GetRetriesOnlyTransientFailures) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    int requests;  // what the server sees
    int retries;   // "retrying GET" events
    const char* error;  // nullptr: success; "{url}" stands for the request URL
  } cases[] = {
      {"two 503 then 200", {Reply::error(503), Reply::text(502, "bad gateway"), Reply::json("[1]")}, 3, 2, nullptr},
      {"500 three times",
       {Reply::text(500, "first"), Reply::text(500, "second"), Reply::text(500, "<html>third</html>")},
       3,
       2,
       "HTTP 500 from {url}: <html>third</html>"},
      {"404 is final", {Reply::text(404, "{\"error\":\"Not Found\"}\n  whole body")}, 1, 0,
       "HTTP 404 from {url}: {\"error\":\"Not Found\"}\n  whole body"},
      {"400 is final", {Reply::text(400, "bad"), Reply::json("[]")}, 1, 0, "HTTP 400 from {url}: bad"},
      {"unfollowed 304", {Reply::text(304, "")}, 1, 0, "HTTP 304 from {url}: "},
      {"dropped, then 200", {Reply::drop(), Reply::json("[]")}, 2, 1, nullptr},
      {"cut 503 counts as an empty body", {Reply::cut(503, "par"), Reply::json("[]")}, 2, 1, nullptr},
      {"cut 200 is not retried", {Reply::cut(200, "[1,"), Reply::json("[]")}, 1, 0, "transport error to {url}: "},
      {"200 that is not JSON", {Reply::text(200, "<html>login</html>")}, 1, 0, "decode response from {url}: "},
      {"invalid UTF-8 in an error body", {Reply::text(404, "a\xff" "b")}, 1, 0, "HTTP 404 from {url}: a\uFFFDb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.script("GET", "/api/x", c.replies);
    RetryLog log;
    // Short pauses, still measurable.
    const auto client = make_client(yt, ClientOptions{.retry_pauses = {10ms, 40ms}});
    const std::string url = yt.base_url() + "/api/x?fields=id";

    const auto started = std::chrono::steady_clock::now();
    auto reply = client.get_json("/api/x?fields=id");
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(yt.requests("GET", "/api/x").size(), static_cast<std::size_t>(c.requests));
    auto events = log.events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(c.retries));
    for (int i = 0; i < c.retries; ++i) {
      EXPECT_EQ(events[i]["level"], "DEBUG");
      EXPECT_EQ(events[i]["fields"], nlohmann::ordered_json({{"message", "retrying GET"}, {"url", url}, {"attempt", i + 1}}));
    }
    if (c.retries == 2) {
      EXPECT_GE(elapsed, 50ms);
    } else if (c.retries == 1) {
      EXPECT_GE(elapsed, 10ms);
    }

    if (!c.error) {
      ASSERT_TRUE(reply) << reply.error().message();
      continue;
    }
    ASSERT_FALSE(reply);
    std::string expected = c.error;
    expected.replace(expected.find("{url}"), 5, url);
    if (expected.ends_with(": "))
      EXPECT_TRUE(reply.error().message().starts_with(expected)) << reply.error().message();
    else
      EXPECT_EQ(reply.error().message(), expected);
  }
}

TEST(RestClientTest, ClosedPortIsATransportErrorAfterThreeAttempts) {
  RetryLog log;
  const std::string base = fmt::format("http://127.0.0.1:{}", closed_port());
  auto client = Client::create(base + "//", FakeYouTrack::kToken, ClientOptions{.retry_pauses = {0ms, 0ms}});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url(), base);

  auto reply = client->get_json("/api/admin/projects?fields=id");
  ASSERT_FALSE(reply);
  const auto* t = reply.error().as_transport();
  ASSERT_NE(t, nullptr) << reply.error().debug_string();
  EXPECT_EQ(t->url, base + "/api/admin/projects?fields=id");
  EXPECT_EQ(reply.error().message(), fmt::format("transport error to {}: {}", t->url, t->cause));
  EXPECT_EQ(log.events().size(), 2u);

  // The cause is both in the text and below it in the error chain.
  Error e = reply.error().to_error();
  ASSERT_EQ(e.chain().size(), 2u);
  EXPECT_EQ(e.chain()[1], t->cause);
  ASSERT_NE(e.detail<ClientError>(), nullptr);
}

TEST(RestClientTest, WritesAreSentExactlyOnce) {
  struct Case {
    const char* name;
    const char* method;
    Reply reply;
    bool warm_up;  // a GET first, so a pooled connection exists
    const char* error_prefix;
  } cases[] = {
      {"POST answered 500", "POST", Reply::text(500, "boom"), false, "HTTP 500 from "},
      {"POST answered 503 on a pooled connection", "POST", Reply::error(503), true, "HTTP 503 from "},
      {"POST dropped on a pooled connection", "POST", Reply::drop(), true, "transport error to "},
      {"POST cut after the head", "POST", Reply::cut(200, "{"), false, "transport error to "},
      {"DELETE answered 502", "DELETE", Reply::text(502, "bad gateway"), false, "HTTP 502 from "},
      {"DELETE dropped on a pooled connection", "DELETE", Reply::drop(), true, "transport error to "},
      {"POST answered 201", "POST", Reply::json("{}", 201), true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.on("GET", "/api/warm", Reply::json("{}"));
    yt.script(c.method, "/api/issues/A-1", {c.reply, Reply::json("{}")});
    const auto client = make_client(yt);
    if (c.warm_up) {
      ASSERT_TRUE(client.get_json("/api/warm"));
    }

    ClientResult<void> r = std::string_view(c.method) == "POST"
                               ? client.post_ignore("/api/issues/A-1", nlohmann::ordered_json{{"summary", "x"}})
                               : client.delete_ignore("/api/issues/A-1");
    EXPECT_EQ(yt.requests(c.method, "/api/issues/A-1").size(), 1u);
    if (!c.error_prefix) {
      EXPECT_TRUE(r) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(c.error_prefix)) << r.error().message();
  }
}

TEST(RestClientTest, OneClientServesManyThreads) {
  FakeYouTrack yt;
  yt.collection("/api/tags", R"([{"id":"6-1","name":"a"}])");
  const auto client = make_client(yt);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto r = client.get_json("/api/tags?fields=id");
        if (r && r->size() == 1) ++ok;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 80);
  EXPECT_EQ(yt.journal().size(), 80u);
}

// A reply held back two minutes: the call ends at its limit long before,
// a limit long enough for the request to reach YouTrack on a busy machine.
TEST(RestClientTest, TimeLimitCoversTheWholeReply) {
  FakeYouTrack yt;
  yt.on("POST", "/api/slow", Reply::json("{}").delayed(2min));
  const auto client = make_client(yt, ClientOptions{2s});
  auto r = client.post_json("/api/slow", nlohmann::ordered_json::object());
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().as_transport(), nullptr) << r.error().message();
  EXPECT_NE(r.error().message().find("Timeout was reached"), std::string::npos) << r.error().message();
  EXPECT_EQ(yt.requests("POST", "/api/slow").size(), 1u);
}

// A write that failed once it went out may have been made: its error says
// how far it got, so that no one repeats it unseen, and it is never sent
// again. A read's failure, a write that never left, and one YouTrack
// refused say nothing of it.
TEST(RestClientTest, AFailedWriteSaysWhetherItMayHaveBeenMade) {
  constexpr std::string_view kCutAfter2xx =
      "; the request was sent and YouTrack's reply was cut after a 2xx status ({}): the write was probably made; "
      "check before repeating it";
  constexpr std::string_view kNoReply =
      "; the request was sent and no reply came: the write may have been made; check before repeating it";
  struct Case {
    const char* name;
    const char* method;  // "POST", "POST ignored", "DELETE" or "GET"
    Reply reply;
    std::string note;  // what the message ends with; "": no note, and not a Sent
  } cases[] = {
      {"POST cut right after its 201 head", "POST", Reply::cut(201), fmt::format(kCutAfter2xx, 201)},
      {"POST cut within its 200 body", "POST", Reply::cut(200, R"({"id":"2-)"), fmt::format(kCutAfter2xx, 200)},
      {"POST with its reply unwanted, cut after the head", "POST ignored", Reply::cut(200, "{"),
       fmt::format(kCutAfter2xx, 200)},
      {"POST dropped before any reply", "POST", Reply::drop(), std::string(kNoReply)},
      {"POST answered after the time limit", "POST", Reply::json("{}").delayed(2min), std::string(kNoReply)},
      {"DELETE dropped before any reply", "DELETE", Reply::drop(), std::string(kNoReply)},
      {"DELETE cut after its head", "DELETE", Reply::cut(200), fmt::format(kCutAfter2xx, 200)},
      {"POST refused with a cut 500", "POST", Reply::cut(500, "{"), ""},
      {"GET cut after its head", "GET", Reply::cut(200, "{"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.script(c.method == std::string_view("POST ignored") ? "POST" : c.method, "/api/x", {c.reply, Reply::json("{}")});
    const auto client = make_client(yt, ClientOptions{2s});
    const nlohmann::ordered_json body{{"summary", "x"}};
    const std::string_view method = c.method;
    std::optional<ClientError> error;
    if (method == "POST") error = client.post_json("/api/x", body).error();
    if (method == "POST ignored") error = client.post_ignore("/api/x", body).error();
    if (method == "DELETE") error = client.delete_ignore("/api/x").error();
    if (method == "GET") error = client.get_json("/api/x").error();
    ASSERT_TRUE(error);
    EXPECT_EQ(yt.journal().size(), 1u);
    const std::string message = error->message();
    if (c.note.empty()) {
      EXPECT_EQ(message.find("check before repeating"), std::string::npos) << message;
      continue;
    }
    EXPECT_TRUE(message.starts_with(fmt::format("transport error to {}/api/x: ", yt.base_url()))) << message;
    EXPECT_TRUE(message.ends_with(c.note)) << message;
    ASSERT_NE(error->as_transport(), nullptr);
    EXPECT_TRUE(error->as_transport()->write.has_value());
  }
}

// A write that cannot reach YouTrack at all was not made, and says nothing
// more; one cut off while its body goes out says it was probably not made.
TEST(RestClientTest, AWriteThatDidNotGoOutWholeSaysSo) {
  const std::string unreachable = fmt::format("http://127.0.0.1:{}", closed_port());
  auto nowhere = Client::create(unreachable, FakeYouTrack::kToken);
  ASSERT_TRUE(nowhere);
  auto refused = nowhere->post_json("/api/x", nlohmann::ordered_json::object());
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().as_transport(), nullptr);
  EXPECT_FALSE(refused.error().as_transport()->write.has_value()) << refused.error().message();

  // A server that reads a little and closes: a body of 8 MB cannot go out whole.
  FakeYouTrack::Options closing;
  closing.at_connect = "";
  FakeYouTrack yt(closing);
  const auto client = make_client(yt, ClientOptions{30s});
  auto cut = client.post_body("/api/x", std::string(8 << 20, 'x'));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message().ends_with(
      "; the request was cut off while being sent: the write was probably not made, but check before repeating it"))
      << cut.error().message();
}

std::vector<std::string> header_names(const RecordedRequest& r) {
  std::vector<std::string> names;
  for (const auto& [k, v] : r.headers) names.push_back(k);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RestClientTest, SendsExactlyTheHeadersAndTargetsItBuilt) {
  FakeYouTrack::Options under_yt;
  under_yt.context_path = "/yt";
  FakeYouTrack yt(under_yt);
  yt.on("GET", "/api/issues", Reply::json("[]"));
  yt.on("GET", "/api/a/../b", Reply::json("[]"));
  yt.on("POST", "/api/issues", Reply::json(R"({"id":"2-1"})"));
  const auto client = make_client(yt);
  ASSERT_EQ(client.base_url(), yt.base_url());

  const std::string search =
      "/api/issues?fields=idReadable,customFields(name,value(login,name))&query=%23Unresolved%20for%3Ame&$top=100&$skip=0";
  ASSERT_TRUE(client.get_json(search));
  ASSERT_TRUE(client.get_json("/api/a/../b"));
  auto created = client.post_json("/api/issues", nlohmann::ordered_json{{"summary", "é \"q\""}, {"n", 1}});
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ((*created)["id"], "2-1");

  auto journal = yt.journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].target, "/yt" + search);
  EXPECT_EQ(journal[1].target, "/yt/api/a/../b");

  const auto& get = journal[0];
  EXPECT_EQ(header_names(get), (std::vector<std::string>{"Accept", "Authorization", "Host"}));
  EXPECT_EQ(get.header("Authorization"), "Bearer " + std::string(FakeYouTrack::kToken));
  EXPECT_EQ(get.header("Accept"), "application/json");

  const auto& post = journal[2];
  EXPECT_EQ(header_names(post),
            (std::vector<std::string>{"Accept", "Authorization", "Content-Length", "Content-Type", "Host"}));
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.body, "{\"summary\":\"é \\\"q\\\"\",\"n\":1}");
}

TEST(RestClientTest, BodyThatIsNotJsonTextFailsBeforeSending) {
  FakeYouTrack yt;
  const auto client = make_client(yt);
  auto r = client.post_ignore("/api/issues", nlohmann::ordered_json{{"summary", "bad \xff byte"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().as_transport(), nullptr);
  EXPECT_TRUE(yt.journal().empty());
}

TEST(RestClientTest, MultipartBodyHasOneFilePartWithoutContentType) {
  FakeYouTrack yt;
  yt.on("POST", "/api/issues/A-1/attachments", Reply::json(R"([{"id":"8-1","name":"a.bin"}])"));
  const auto client = make_client(yt);
  const std::string bytes("line1\r\n--not-a-boundary\0\xff end", 30);
  MultipartForm form{{{"file", "we\"ird\r\nname.bin", bytes}}};

  auto reply = client.post_multipart_json("/api/issues/A-1/attachments?fields=id,name", form);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ((*reply)[0]["id"], "8-1");

  auto seen = yt.requests("POST", "/api/issues/A-1/attachments");
  ASSERT_EQ(seen.size(), 1u);
  const std::string content_type = seen[0].header("Content-Type").value_or("");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
  const std::string boundary = content_type.substr(prefix.size());
  EXPECT_EQ(seen[0].body, "--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"we%22ird%0D%0Aname.bin\""
                              "\r\n\r\n" +
                              bytes + "\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_FALSE(seen[0].header("Expect"));
}

TEST(RestClientTest, TokenGoesOnlyToTheBaseUrlsOrigin) {
  FakeYouTrack yt;
  FakeYouTrack::Options no_token;
  no_token.token = std::nullopt;
  FakeYouTrack other(no_token);
  other.on("GET", "/files/1", Reply::text(200, "elsewhere", "application/octet-stream"));
  yt.on("GET", "/api/files/7", Reply::text(200, "here", "image/png; name=\"x\"\t"));
  yt.on("GET", "/api/files/8", Reply::text(200, "odd", "text/plain; name=\"é\""));
  yt.on("GET", "/api/moved-away", Reply::redirect(302, other.base_url() + "/files/1"));
  yt.on("GET", "/api/moved-here", Reply::redirect(301, "/api/files/7"));
  const auto client = make_client(yt);

  struct Case {
    std::string href;
    std::string url;
    std::string body;
    std::optional<std::string> content_type;
  } cases[] = {
      {"/api/files/7", yt.base_url() + "/api/files/7", "here", "image/png; name=\"x\""},
      {"api/files/8", yt.base_url() + "/api/files/8", "odd", std::nullopt},
      {other.base_url() + "/files/1", other.base_url() + "/files/1", "elsewhere", "application/octet-stream"},
      {"/api/moved-away", yt.base_url() + "/api/moved-away", "elsewhere", "application/octet-stream"},
      {"/api/moved-here", yt.base_url() + "/api/moved-here", "here", "image/png; name=\"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    auto file = client.download(c.href);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->url, c.url);
    EXPECT_EQ(file->bytes, c.body);
    EXPECT_EQ(file->content_type, c.content_type);
  }
  for (const auto& r : yt.journal()) {
    EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(FakeYouTrack::kToken)) << r.target;
    EXPECT_EQ(r.header("Accept"), "*/*");
  }
  auto elsewhere = other.journal();
  ASSERT_EQ(elsewhere.size(), 2u);
  for (const auto& r : elsewhere) EXPECT_FALSE(r.header("Authorization")) << r.target;
}

TEST(RestClientTest, EmptyTokenSendsNoAuthorizationHeader) {
  FakeYouTrack::Options open;
  open.token = std::nullopt;
  FakeYouTrack yt(open);
  yt.on("GET", "/pkg/latest/asset", Reply::text(200, "bytes", "application/octet-stream"));
  auto client = Client::create(yt.base_url(), "");
  ASSERT_TRUE(client);
  auto body = client->get_once(yt.base_url() + "/pkg/latest/asset", "*/*");
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, "bytes");
  ASSERT_TRUE(client->download("/pkg/latest/asset"));
  auto journal = yt.journal();
  ASSERT_EQ(journal.size(), 2u);
  for (const auto& r : journal) {
    EXPECT_EQ(header_names(r), (std::vector<std::string>{"Accept", "Host"})) << r.target;
  }
}

TEST(RestClientTest, RedirectsAreBoundedAndARefusalIsFinal) {
  FakeYouTrack yt;
  yt.on("GET", "/api/loop", Reply::redirect(302, "/api/loop"));
  yt.on("GET", "/api/file", Reply::redirect(302, "file:///etc/passwd"));
  RetryLog log;
  // Real pauses: a refusal is not retried (a retry logs after its pause).
  const auto client = make_client(yt);
  struct Case {
    const char* path;
    std::size_t requests;
    const char* cause;
  } cases[] = {
      {"/api/loop", 11, "more than 10 redirects"},
      {"/api/file", 1, "refusing redirect to file:///etc/passwd"},  // never followed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    yt.clear_journal();
    auto r = client.get_with_retry(yt.base_url() + c.path, "*/*");
    EXPECT_TRUE(log.events().empty());
    ASSERT_FALSE(r);
    const auto* t = r.error().as_transport();
    ASSERT_NE(t, nullptr) << r.error().message();
    EXPECT_EQ(t->cause, c.cause);
    EXPECT_EQ(yt.requests("GET", c.path).size(), c.requests);
  }
  EXPECT_TRUE(log.events().empty());
}

// Under an address policy a refused address is never connected to, on the
// first hop or on a redirect hop, and the refusal is final.
TEST(RestClientTest, AnAddressPolicyRefusesBeforeAnythingIsSent) {
  FakeYouTrack yt;
  FakeYouTrack::Options second_host;
  second_host.token = std::nullopt;
  second_host.address = "127.0.0.2";
  FakeYouTrack other(second_host);
  other.on("GET", "/f", Reply::text(200, "elsewhere", "application/octet-stream"));
  yt.on("GET", "/api/away", Reply::redirect(302, other.base_url() + "/f"));
  struct Case {
    const char* name;
    const char* allow;
    std::size_t requests;        // what yt sees
    std::size_t other_requests;  // what the second host sees
    const char* refused;         // the address refused; nullptr: fetched
  } cases[] = {
      {"nothing listed", "", 0, 0, "127.0.0.1"},
      {"another network listed", "10.0.0.0/8, ::1/128", 0, 0, "127.0.0.1"},
      {"a redirect hop to an address not listed", "127.0.0.1/32", 1, 0, "127.0.0.2"},
      {"the loopback network listed", "127.0.0.0/8", 1, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    yt.clear_journal();
    other.clear_journal();
    ClientOptions options = orvane::testing::kNoRetryPauses;
    options.address_policy = AddressPolicy{parse_networks(c.allow).value(), "; list it to allow it"};
    const auto client = make_client(yt, options);
    auto r = client.get_with_retry(yt.base_url() + "/api/away", "*/*");
    if (c.refused) {
      ASSERT_FALSE(r);
      const auto* t = r.error().as_transport();
      ASSERT_NE(t, nullptr) << r.error().message();
      EXPECT_TRUE(t->address_refused);
      EXPECT_EQ(t->cause, fmt::format("the address {} (loopback) is not allowed; list it to allow it", c.refused));
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->bytes, "elsewhere");
    }
    EXPECT_EQ(yt.journal().size(), c.requests);
    EXPECT_EQ(other.journal().size(), c.other_requests);
  }

  // Writes too; and without a policy the client reaches any address.
  ClientOptions options;
  options.address_policy = AddressPolicy{};
  auto write = make_client(yt, options).post_body("/api/issues", "{}");
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().as_transport()->address_refused);
  EXPECT_EQ(yt.requests("POST", "/api/issues").size(), 0u);
  EXPECT_TRUE(make_client(yt).get_body("/api/away"));
}

// A reply the caller's budget refuses ends its request at once, never tried
// again, and the failure says the budget's refusal alone, not a transport
// error to the URL: the refusal is the caller's own.
TEST(RestClientTest, AReplyTheBudgetRefusesFailsWithItsRefusalAlone) {
  struct NoRoom final : ReplyBudget {
    bool take(std::size_t) override { return false; }
    bool build(std::size_t) override { return false; }
    std::string refusal() const override { return "no room for the reply"; }
  } budget;
  FakeYouTrack yt;
  yt.on("GET", "/api/x", Reply::json("[1]"));
  ClientOptions options = orvane::testing::kNoRetryPauses;
  options.reply_budget = &budget;
  auto r = make_client(yt, options).get_with_retry(yt.base_url() + "/api/x", "*/*");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().as_transport(), nullptr) << r.error().message();
  EXPECT_TRUE(r.error().as_transport()->reply_refused);
  EXPECT_EQ(r.error().message(), "no room for the reply");
  EXPECT_EQ(r.error().to_error().chain(), std::vector<std::string>{"no room for the reply"});
  EXPECT_EQ(yt.requests("GET", "/api/x").size(), 1u);
}

// A write's 2xx reply that cannot be held, past the caller's budget or the
// size bound, is read to its end without being held, and the write, sent
// once, fails as unread with the reply's top-level ids: it was made. The
// budget is told, so that its refusal does not end the call. A read's reply,
// and an error reply, past a bound end as before.
TEST(RestClientTest, AWritesReplyPastABoundIsReadUnheldAndKeepsItsIds) {
  struct Budget final : ReplyBudget {
    std::size_t left = 4096;
    int unheld_told = 0;
    bool take(std::size_t bytes) override {
      if (bytes > left) return false;
      left -= bytes;
      return true;
    }
    bool build(std::size_t) override { return true; }
    std::string refusal() const override { return "no room for the reply"; }
    void unheld() override { ++unheld_told; }
  };
  std::string large = R"({"idReadable":"P-1","items":[{"id":"inner","idReadable":"inner"})";
  while (large.size() < 1 << 20) large += R"(,{"id":"x","t":"{\"id\":1}"})";
  large += R"(],"id":"2-1","$type":"Issue"})";
  const struct Case {
    const char* name;
    const char* method;
    Reply reply;
    bool by_budget;  // else by the size bound
    const char* id;  // null: the request fails as before
    const char* id_readable;
  } cases[] = {
      {"a POST past the budget", "POST", Reply::json(large), true, "2-1", "P-1"},
      {"a POST past the size bound", "POST", Reply::json(large, 201), false, "2-1", "P-1"},
      {"a POST whose reply has no ids", "POST", Reply::json("[" + std::string(1 << 20, '1') + "]"), true, "", ""},
      {"a POST whose reply is cut once past the budget", "POST", Reply::cut(200, large.substr(0, 1 << 19)), true, "",
       "P-1"},
      {"a POST answered 400", "POST", Reply::json(large, 400), true, nullptr, nullptr},
      {"a GET past the budget", "GET", Reply::json(large), true, nullptr, nullptr},
      {"a GET past the size bound", "GET", Reply::json(large), false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.on(c.method, "/api/issues", c.reply);
    Budget budget;
    ClientOptions options = orvane::testing::kNoRetryPauses;
    if (c.by_budget)
      options.reply_budget = &budget;
    else
      options.max_body_bytes = 4096;
    const Client client = make_client(yt, options);
    auto r = std::string_view(c.method) == "POST" ? client.post_json("/api/issues", nlohmann::ordered_json::object())
                                                  : client.get_json("/api/issues");
    ASSERT_FALSE(r);
    EXPECT_EQ(yt.requests(c.method, "/api/issues").size(), 1u);
    const ClientError::Unread* unread = r.error().as_unread();
    if (!c.id) {
      EXPECT_EQ(unread, nullptr) << r.error().message();
      continue;
    }
    ASSERT_NE(unread, nullptr) << r.error().message();
    EXPECT_EQ(unread->id, c.id);
    EXPECT_EQ(unread->id_readable, c.id_readable);
    EXPECT_EQ(budget.unheld_told, c.by_budget ? 1 : 0);
    EXPECT_THAT(r.error().message(), ::testing::StartsWith("the write to " + yt.base_url() + "/api/issues was made"));
    if (c.reply.fault == Reply::Fault::None) {
      EXPECT_EQ(unread->bytes, c.reply.body.size());
    }
  }
}

// A write whose reply is not wanted succeeds whatever its reply's size, and
// holds none of it.
TEST(RestClientTest, WritesWhoseRepliesAreIgnoredHoldNoneOfThem) {
  struct NoRoom final : ReplyBudget {
    bool take(std::size_t) override { return false; }
    bool build(std::size_t) override { return false; }
    std::string refusal() const override { return "no room for the reply"; }
  } budget;
  FakeYouTrack yt;
  yt.on("POST", "/api/issues/A-1/comments", Reply::large(200, 32 << 20, true, "application/json"));
  yt.on("DELETE", "/api/issues/A-1", Reply::json(std::string(1 << 20, ' ') + "{}"));
  ClientOptions options = orvane::testing::kNoRetryPauses;
  options.reply_budget = &budget;
  options.max_body_bytes = 1024;
  const Client client = make_client(yt, options);
  auto posted = client.post_ignore("/api/issues/A-1/comments", nlohmann::ordered_json{{"text", "x"}});
  EXPECT_TRUE(posted) << posted.error().message();
  auto deleted = client.delete_ignore("/api/issues/A-1");
  EXPECT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(yt.journal().size(), 2u);
}

// Every reply body taken from the budget is given back once it is freed:
// the caller's, when it has read it, and the client's own, of bodies it drops
// (error replies, failed attempts, redirect hops). What was given back never
// passes what was taken, and ends level with it.
TEST(RestClientTest, EveryReplyBodyTakenIsGivenBackOnce) {
  class Ledger final : public ReplyBudget {
   public:
    bool take(std::size_t bytes) override {
      taken_ += bytes;
      return true;
    }
    bool build(std::size_t) override { return true; }
    std::string refusal() const override { return ""; }
    void release_reply(std::size_t bytes) override {
      given_ += bytes;
      if (given_ > taken_) overdrawn_ = true;
    }
    std::size_t taken() const { return taken_; }
    std::size_t given() const { return given_; }
    bool overdrawn() const { return overdrawn_; }

   private:
    std::atomic<std::size_t> taken_{0};  // from the transfer's thread
    std::size_t given_ = 0;
    bool overdrawn_ = false;
  };
  auto with_body = [](Reply reply, std::string body) {
    reply.body = std::move(body);
    return reply;
  };
  const std::string page(40000, 'p');
  FakeYouTrack yt;
  const std::string again = yt.base_url() + "/api/x";
  const struct Case {
    const char* name;
    const char* method;
    std::vector<Reply> replies;
    bool answered;
  } cases[] = {
      {"a GET answered 404", "GET", {Reply::text(404, page)}, false},
      {"a GET answered 500 three times", "GET", {Reply::text(500, page), Reply::error(503), Reply::text(502, page)},
       false},
      {"a GET answered after two 503s", "GET", {Reply::text(503, page), Reply::error(503), Reply::json("[1]")}, true},
      {"a GET whose first error reply is cut", "GET", {Reply::cut(503, page), Reply::json("[2]")}, true},
      {"a GET redirected twice", "GET",
       {with_body(Reply::redirect(302, again), page), with_body(Reply::redirect(307, again), page),
        Reply::json("[3]")},
       true},
      {"a POST answered 400", "POST", {Reply::text(400, page)}, false},
      {"a POST redirected, then answered 404", "POST",
       {with_body(Reply::redirect(307, again), page), Reply::text(404, page)}, false},
      {"a POST answered 201", "POST", {Reply::json(R"({"id":"2-1"})", 201)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    yt.script(c.method, "/api/x", c.replies);
    Ledger budget;
    ClientOptions options = orvane::testing::kNoRetryPauses;
    options.reply_budget = &budget;
    const Client client = make_client(yt, options);
    auto answer = std::string_view(c.method) == "GET" ? client.get_json("/api/x")
                                                      : client.post_json("/api/x", nlohmann::ordered_json::object());
    EXPECT_EQ(answer.has_value(), c.answered) << (answer ? answer->dump() : answer.error().message());
    EXPECT_GT(budget.taken(), 0u);
    EXPECT_FALSE(budget.overdrawn()) << "given back " << budget.given() << " of " << budget.taken();
    EXPECT_EQ(budget.given(), budget.taken());
  }
}

TEST(RestClientTest, ErrorBodiesKeptAsTheOptionsBoundThem) {
  FakeYouTrack yt;
  yt.on("GET", "/api/long", Reply::text(404, "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
  yt.on("GET", "/api/short", Reply::text(404, "short"));
  struct Case {
    const char* path;
    std::optional<std::size_t> bound;
    const char* body;
  } cases[] = {
      {"/api/long", std::nullopt, "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"/api/long", 8, "a\xc3\xa9\xc3\xa9\xc3\xa9\xe2\x80\xa6"},  // never half a character
      {"/api/long", 9, "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"/api/short", 3, "sho\xe2\x80\xa6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ClientOptions options;
    options.max_error_body_text = c.bound;
    auto r = make_client(yt, options).get_with_retry(yt.base_url() + c.path, "*/*");
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().as_status());
    EXPECT_EQ(r.error().as_status()->body, c.body);
  }
}

TEST(RestClientTest, ResolvesDownloadLinks) {
  struct Case {
    const char* base;
    const char* href;
    const char* expected;
  } cases[] = {
      {"https://yt.example.com/tracker", "/api/files/7", "https://yt.example.com/tracker/api/files/7"},
      {"https://yt.example.com/tracker", "/tracker/api/files/7", "https://yt.example.com/tracker/api/files/7"},
      {"https://yt.example.com/tracker/", "api/files/7", "https://yt.example.com/tracker/api/files/7"},
      {"https://yt.example.com/tracker", "/tracker", "https://yt.example.com/tracker"},
      {"https://yt.example.com/tracker", "/trackers/x", "https://yt.example.com/tracker/trackers/x"},
      {"https://YT.example.com:443", "/api/f?sign=a%2Fb", "https://yt.example.com/api/f?sign=a%2Fb"},
      {"http://127.0.0.1:8080", "", "http://127.0.0.1:8080/"},
      {"https://yt.example.com", "https://cdn.example.com/f", "https://cdn.example.com/f"},
      {"https://yt.example.com", "HTTPS://cdn.example.com/f", "https://yt.example.com/HTTPS://cdn.example.com/f"},
      {"not a url", "/api/f", "not a url/api/f"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_youtrack_url(c.base, c.href), c.expected) << c.base << " " << c.href;
}

// A base URL the URL parser refuses fails when the client is made, with the
// parser's reason, instead of as a transport error after every retry.
TEST(RestClientTest, BaseUrlTheParserRefusesFailsWhenMade) {
  struct Case {
    std::string base_url, reason;
  } cases[] = {
      {"https://example.com%00.attacker.net/", "invalid domain character"},
      {"https://exa mple.com", "invalid domain character"},
      {"example.com", "relative URL without a base"},
      {"http://[::1", "invalid IPv6 address"},
      {"http://127.0.0.1:99999", "invalid port number"},
  };
  for (const auto& c : cases) {
    auto made = Client::create(c.base_url, FakeYouTrack::kToken);
    ASSERT_FALSE(made) << c.base_url;
    EXPECT_EQ(made.error().to_string(), "invalid base URL " + c.base_url + ": " + c.reason);
  }
  EXPECT_TRUE(Client::create("", ""));  // absolute URLs only
}

// Another scheme, or an authority the HTTP client would split elsewhere, is
// refused when the client is made: nothing sent, and the password never in
// the message.
TEST(RestClientTest, BaseUrlsNotForThisClientAreRefusedWhenMade) {
  FakeYouTrack yt;
  const std::string at = fmt::format("127.0.0.1:{}/", yt.port());
  struct Case {
    std::string base_url, shown, reason;
  } cases[] = {
      {"ftp://u:s3cr3tpw@" + at, "ftp://***@" + at, "scheme ftp is not http or https"},
      {"localhost:" + std::to_string(yt.port()), "localhost:" + std::to_string(yt.port()),
       "scheme localhost is not http or https"},
      {"http://evil.invalid\\@" + at, "http://***@" + at, "backslash in the authority"},
      {"http://s3cr3tpw\\@" + at, "http://***@" + at, "backslash in the authority"},
      {"http://evil.invalid@s3cr3tpw@" + at, "http://***@" + at, "more than one \"@\" in the authority"},
      {"http://evil.invalid\t@" + at, "http://***@" + at, "blank or control character in the authority"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    auto made = Client::create(c.base_url, FakeYouTrack::kToken);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().to_string(), "invalid base URL " + c.shown + ": " + c.reason);
  }
  EXPECT_TRUE(yt.journal().empty());
}

// Every base URL the client takes names, for the HTTP client too, the host
// and port that the rules on origins judge (each reading normalised by our
// parser: case, IPv4 and IPv6 forms, IDNA), over the shapes where the two
// readers part: blanks, quotes and braces, missing slashes, IPv4 look-alikes,
// Unicode hosts.
TEST(RestClientTest, BaseUrlsItTakesAreReadAlikeByTheHttpClient) {
  const std::string inputs[] = {
      "http://a\\@b/", "http://evil.invalid\\@127.0.0.1:9/", "http://a@b@c/", "http://u:p@h/", "http://u:p:q@h:81/",
      "http://a%40b@c/", "http://%65vil.invalid/", "http://a%2eb/", "http://0x7f.1/", "http://127.1/",
      "http://017700000001/", "http://[0:0::1]:3/", "http://[::ffff:127.0.0.1]/", "HTTP://Host.EXAMPLE:080/",
      "https://h:443/", "http://h:/", "http://h.:80/", "http://bücher.example/", "http://a_b/", "http:/h/",
      "http:///h/", "http:////h/", "http:\\\\h/", "http://h?q@x/", "http://h#@x/", "http://h/\\@x/",
      "http://evil.invalid\t@127.0.0.1/", "http://a b@c/", "http://ev\nil/", "https://yt.example  ",
      " http://h/", "\thttp://h/", "http://a\"b/", "http://a'b/", "http://a{b}/", "http://a`b/", "http:h/",
      "http:h:81/", "http://127.0.0.1./", "http://0x7f.0.0.1./", "http://127.0.0.0x/", "http://0x/", "http://0x./",
      "http://1.2.3.0x/", "http://t\xce\x9a/", "http://t\xce\xba/", "http://a..b\xc3\xbc/", "http://.b\xc3\xbc/",
      "http://b\xc3\xbc" "cher.example./", "http://\xe2\x84\xaa.example/", "http://u:pa?ss@h/", "http://u:pa#ss@h/",
      "http://u:pa/ss@h/", "http://[::1]:0/", "http://h:0080/", "https://h:65535/",
  };
  int accepted = 0;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    auto ours = read_base_url(input);
    if (!ours) continue;
    ++accepted;
    auto theirs = origin_of(input);
    ASSERT_TRUE(theirs);  // never one the HTTP client would refuse at every request
    auto host = url::parse("http://" + theirs->host + "/");
    ASSERT_TRUE(host) << theirs->host;
    EXPECT_EQ(host->host, ours->host);
    EXPECT_EQ(theirs->port, std::to_string(*ours->port_or_default()));
    EXPECT_EQ(theirs->scheme, ours->scheme);
  }
  EXPECT_GE(accepted, 15);
}

// Whatever URL a failure names, its user information is not shown.
TEST(RestClientTest, FailuresNeverShowAUrlsPassword) {
  const int port = closed_port();
  const std::string base = fmt::format("http://u:s3cr3tpw@127.0.0.1:{}", port);
  RetryLog log;
  auto client = Client::create(base, FakeYouTrack::kToken, orvane::testing::kNoRetryPauses);
  ASSERT_TRUE(client);
  auto reply = client->get_json("/api/x");
  ASSERT_FALSE(reply);
  const std::string shown = fmt::format("http://***@127.0.0.1:{}/api/x", port);
  EXPECT_EQ(reply.error().url(), shown);
  EXPECT_TRUE(reply.error().message().starts_with("transport error to " + shown + ": ")) << reply.error().message();
  EXPECT_EQ(log.events().size(), 2u);
  for (const auto& e : log.events()) EXPECT_EQ(e["fields"]["url"], shown);

  const ClientError errors[] = {
      ClientError(ClientError::Status{500, "https://u:s3cr3tpw@h/x", "b"}),
      ClientError(ClientError::Decode{"https://u:s3cr3tpw@h/x", "c"}),
      ClientError(ClientError::Transport{"https://u:s3cr3tpw@h/x", "c"}),
  };
  for (const auto& e : errors) {
    EXPECT_EQ(e.url(), "https://***@h/x");
    EXPECT_EQ(e.message().find("s3cr3tpw"), std::string::npos) << e.message();
    EXPECT_EQ(e.debug_string().find("s3cr3tpw"), std::string::npos) << e.debug_string();
  }

  // A refused redirect names where it led, without its user information.
  FakeYouTrack yt;
  yt.on("GET", "/api/down", Reply::redirect(302, "ftp://u:s3cr3tpw@127.0.0.1/x"));
  auto refused = make_client(yt).get_with_retry(yt.base_url() + "/api/down", "*/*");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_transport()->cause, "refusing redirect to ftp://***@127.0.0.1/x");
}

// curl's error buffer already ends with its code's text: the cause says it once.
TEST(RestClientTest, ATransportFailureSaysItsCauseOnce) {
  const int port = closed_port();
  auto client = Client::create(fmt::format("http://127.0.0.1:{}", port), FakeYouTrack::kToken,
                               orvane::testing::kNoRetryPauses);
  ASSERT_TRUE(client);
  auto reply = client->get_json("/api/x");
  ASSERT_FALSE(reply);
  const std::string cause = reply.error().cause().value_or("");
  EXPECT_TRUE(cause.starts_with(fmt::format("Failed to connect to 127.0.0.1 port {} ", port))) << cause;
  EXPECT_TRUE(cause.ends_with(": Couldn't connect to server")) << cause;
  EXPECT_EQ(cause.find("Couldn't connect to server"), cause.rfind("Couldn't connect to server")) << cause;
  EXPECT_EQ(reply.error().message(), fmt::format("transport error to http://127.0.0.1:{}/api/x: {}", port, cause));
}

TEST(RestClientTest, ErrorTextsAndCauses) {
  ClientError status(ClientError::Status{403, "https://h/api/x", "{\"error\":\"Forbidden\"}"});
  EXPECT_EQ(status.message(), "HTTP 403 from https://h/api/x: {\"error\":\"Forbidden\"}");
  EXPECT_EQ(status.to_error().chain().size(), 1u);
  EXPECT_TRUE(status.is_status(403));

  ClientError decode(ClientError::Decode{"https://h/api/x", "missing field `id`"});
  EXPECT_EQ(decode.message(), "decode response from https://h/api/x: missing field `id`");
  EXPECT_EQ(decode.to_error().chain(),
            (std::vector<std::string>{"decode response from https://h/api/x: missing field `id`", "missing field `id`"}));
  EXPECT_EQ(decode.to_error().context("load issue").detail<ClientError>()->url(), "https://h/api/x");
  EXPECT_EQ(decode.debug_string(), R"(Decode("https://h/api/x", "missing field `id`"))");
}

// curl reads URLs and header lines as C strings: text after a NUL would be cut
// off after every check had passed on the whole text.
TEST(RestClientTest, NulInUrlsAndTokensIsRefusedBeforeAnythingIsSent) {
  FakeYouTrack yt;
  using namespace std::string_literals;
  EXPECT_FALSE(Client::create(yt.base_url() + "\0.attacker.example"s, FakeYouTrack::kToken));
  for (std::string token : {"a\0b"s, "a\r\nX-Evil: 1"s, "a\nb"s})
    EXPECT_FALSE(Client::create(yt.base_url(), token)) << token;

  Client client = make_client(yt);
  auto got = client.get_with_retry(yt.base_url() + "/api/x\0.evil"s, "application/json");
  ASSERT_FALSE(got);
  ASSERT_TRUE(got.error().as_transport());
  EXPECT_NE(got.error().message().find("NUL"), std::string::npos) << got.error().message();
  EXPECT_FALSE(client.download("/api/files/1\0x"s));
  EXPECT_TRUE(yt.journal().empty());
}

}  // namespace
}  // namespace orvane::client
