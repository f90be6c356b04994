#include "web/http/pages/instance.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/log.h"
#include "pages_fixture.h"
#include "support/fake_youtrack.h"
#include "support/test_tls.h"
#include "web/db/instances.h"

namespace orvane::web::pages::instance {
namespace {

using testing::FakeYouTrack;
using testing::Reply;

constexpr const char* kAnn = R"({"id":"1-1","login":"ann","fullName":"Ann Smith","email":"a@x","banned":false})";

class InstancePage : public testing::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    id_ = make_user("me@example.com");
    cookie_ = signed_in(id_);
    yt_.on("GET", "/api/users/me", Reply::json(kAnn));
  }
  http::Response save(const std::string& base_url, const std::string& token,
                      std::optional<std::string> label = std::nullopt) {
    auto request = label ? post(form({{"base_url", base_url}, {"token", token}, {"label", *label}}), cookie_)
                         : post(form({{"base_url", base_url}, {"token", token}}), cookie_);
    return instance_set(state(), request);
  }
  http::Response test_stored() {
    auto request = post("", cookie_);
    return instance_test(state(), request);
  }
  std::optional<db::YouTrackInstance> stored() { return *db::get_youtrack_instance(pool(), id_); }
  static bool shows(const http::Response& response, const std::string& text) {
    return response.body.find(text) != std::string::npos;
  }

  FakeYouTrack yt_;
  std::int64_t id_ = 0;
  std::string cookie_;
};

TEST_F(InstancePage, EveryRouteNeedsASignedInAccount) {
  auto page = get();
  auto set = post(form({{"base_url", yt_.base_url()}, {"token", "t"}}));
  auto test = post("");
  auto remove = post("");
  for (const auto& response : {instance_form(state(), page), instance_set(state(), set), instance_test(state(), test),
                               instance_remove(state(), remove)}) {
    EXPECT_EQ(response.status, 302u);
    EXPECT_EQ(location(response), "/login");
  }
  EXPECT_FALSE(stored());
  EXPECT_TRUE(yt_.journal().empty());
}

TEST_F(InstancePage, RefusedSavesWriteNothing) {
  ASSERT_EQ(save(yt_.base_url(), std::string(FakeYouTrack::kToken)).status, 200u);
  yt_.clear_journal();
  struct Case {
    std::string base_url, token, sentence;
  } cases[] = {
      {"not a url", "tok", "Enter the full YouTrack base URL, e.g. https://youtrack.example.com."},
      {"  ", "tok", "Enter the full YouTrack base URL, e.g. https://youtrack.example.com."},
      {"ftp://yt.example.com", "tok", "Enter the full YouTrack base URL, e.g. https://youtrack.example.com."},
      {"http://evil.invalid\\@127.0.0.1:1", "tok", "Enter the full YouTrack base URL, e.g. https://youtrack.example.com."},
      {"https://other.example.com", " \t ", "A permanent YouTrack API token is required."},
      {std::string("https://other.example.com/\0x", 27), "tok",
       "Enter the full YouTrack base URL, e.g. https://youtrack.example.com."},
      {"https://other.example.com", std::string("to\0k", 4), "A YouTrack API token cannot contain a NUL character."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    auto response = save(c.base_url, c.token);
    EXPECT_EQ(response.status, 400u);
    EXPECT_TRUE(shows(response, c.sentence)) << response.body;
    // The page shows the binding as stored before.
    EXPECT_TRUE(shows(response, "<code>" + yt_.base_url() + "</code> (connection verified)"));
  }
  EXPECT_EQ(stored()->base_url, yt_.base_url());
  EXPECT_TRUE(yt_.journal().empty());
}

TEST_F(InstancePage, RefusedSavesKeepTheTypedUrlAndLabelButNeverTheToken) {
  ASSERT_EQ(save(yt_.base_url(), std::string(FakeYouTrack::kToken), "Stored").status, 200u);
  struct Case {
    std::string base_url, token, label;
    std::string shown_url, shown_label;  // the fields as the page fills them
  } cases[] = {
      {"not a url", "perm:typed-token-1", "Work", "not a url", "Work"},
      {"ftp://yt.example.com/", "perm:typed-token-2", "", "ftp://yt.example.com/", ""},
      {"x\"><b>&amp;", "perm:typed-token-3", " <My> 'Work' ", "x&quot;&gt;&lt;b&gt;&amp;amp;",
       " &lt;My&gt; &#x27;Work&#x27; "},
      {"  https://other.example.com/ ", " \t ", "Work", "  https://other.example.com/ ", "Work"},
      {"https://u:s3cr3tpw@other.example.com", "", "Work", "https://***@other.example.com", "Work"},
      {"https://other.example.com", std::string("perm:typed\0token-4", 18), "Work", "https://other.example.com",
       "Work"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    auto response = save(c.base_url, c.token, c.label);
    EXPECT_EQ(response.status, 400u);
    EXPECT_TRUE(shows(response, "<p class=\"error\">")) << response.body;
    EXPECT_TRUE(shows(response, "name=\"base_url\" required value=\"" + c.shown_url + "\"")) << response.body;
    EXPECT_TRUE(shows(response, "name=\"label\" value=\"" + c.shown_label + "\"")) << response.body;
    EXPECT_TRUE(shows(response, "<code>" + yt_.base_url() + "</code> (connection verified)"));
    EXPECT_FALSE(shows(response, "typed-token")) << response.body;
    EXPECT_FALSE(shows(response, "token-4"));
    EXPECT_FALSE(shows(response, "s3cr3tpw"));
  }
  EXPECT_EQ(stored()->base_url, yt_.base_url());
  EXPECT_EQ(stored()->label, "Stored");
  // The page itself fills the form with the stored binding.
  auto request = get(cookie_);
  EXPECT_TRUE(shows(instance_form(state(), request), "name=\"base_url\" required value=\"" + yt_.base_url() + "\""));
}

TEST_F(InstancePage, SaveCleansProbesAndNeverShowsTheToken) {
  auto response = save("  " + yt_.base_url() + "/// ", "  " + std::string(FakeYouTrack::kToken) + " ", "  Work ");
  EXPECT_EQ(response.status, 200u);
  EXPECT_TRUE(shows(response, "<p class=\"primary\">Saved and connected as ann (Ann Smith).</p>"));
  EXPECT_FALSE(shows(response, std::string(FakeYouTrack::kToken)));
  EXPECT_TRUE(shows(response, "<title>YouTrack instance - orvane-mcp</title>"));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->base_url, yt_.base_url());
  EXPECT_EQ(stored()->label, "Work");
  EXPECT_TRUE(stored()->verified_at);
  EXPECT_NE(stored()->token_enc.find("fake-token"), 0u);
  auto requests = yt_.requests("GET", "/api/users/me");
  ASSERT_EQ(requests.size(), 1u);

  // A blank label is no label; a user without a full name shows the login alone.
  yt_.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"","email":"","banned":false})"));
  auto again = save(yt_.base_url(), std::string(FakeYouTrack::kToken), "   ");
  EXPECT_TRUE(shows(again, "Saved and connected as ann.")) << again.body;
  EXPECT_FALSE(stored()->label);
}

TEST_F(InstancePage, ProbeOutcomesLeaveAnUnverifiedBinding) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string token;
    std::string sentence;
  } cases[] = {
      {"wrong token", [] {}, "perm:wrong",
       "YouTrack rejected this token. Mint a fresh permanent token in YouTrack under Profile -&gt; Account Security "
       "-&gt; Tokens, give it the YouTrack scope, and paste it here."},
      {"forbidden", [&] { yt_.on("GET", "/api/users/me", Reply::error(403)); }, std::string(FakeYouTrack::kToken),
       "YouTrack rejected this token."},
      {"not found", [&] { yt_.on("GET", "/api/users/me", Reply::error(404)); }, std::string(FakeYouTrack::kToken),
       yt_.base_url() + " responded, but not like a YouTrack instance. Check the base URL points at YouTrack, for "
                        "example https://youtrack.example.com."},
      {"html page", [&] { yt_.on("GET", "/api/users/me", Reply::text(200, "<html></html>")); },
       std::string(FakeYouTrack::kToken), yt_.base_url() + " responded, but not like a YouTrack instance."},
      {"empty login",
       [&] { yt_.on("GET", "/api/users/me", Reply::json(R"({"id":"1","login":"","fullName":"","email":"","banned":false})")); },
       std::string(FakeYouTrack::kToken), yt_.base_url() + " responded, but not like a YouTrack instance."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto response = save(yt_.base_url(), c.token);
    EXPECT_EQ(response.status, 200u);
    EXPECT_TRUE(shows(response, "<p class=\"error\">" + c.sentence)) << response.body;
    EXPECT_TRUE(shows(response, "(not yet verified)"));
    ASSERT_TRUE(stored());
    EXPECT_FALSE(stored()->verified_at);
  }

  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  auto response = save(unreachable, "tok");
  EXPECT_TRUE(shows(response, "Could not reach " + unreachable + ". Check the base URL and that the host is reachable."));
}

// An untrusted certificate and a closed port give the page one sentence; the
// log at the level `mcp serve -v` shows names the cause of each, the URL's
// user information hidden and the token nowhere.
TEST_F(InstancePage, AFailedProbeLogsItsCauseForTheOperator) {
  const auto ca = testing::TestCa::create();
  FakeYouTrack::Options options;
  options.tls = ca.issue({"127.0.0.1"});
  FakeYouTrack tls(std::move(options));
  auto with_userinfo = [](const std::string& base_url, const std::string& userinfo) {
    const auto host = base_url.find("://") + 3;
    return base_url.substr(0, host) + userinfo + "@" + base_url.substr(host);
  };
  struct Case {
    const char* name;
    std::string base_url;
    std::string cause;  // in the log line
  } cases[] = {
      {"untrusted certificate", tls.base_url(), "SSL certificate problem"},
      {"closed port", "http://127.0.0.1:" + std::to_string(testing::closed_port()), "Couldn't connect to server"},
  };
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse(log::Filter::verbosity_directives(1, true, true)), log::Format::Plain,
                           sink);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink->clear();
    auto response = save(with_userinfo(c.base_url, "ann:s3cr3tpw"), std::string(FakeYouTrack::kToken));
    EXPECT_TRUE(shows(response, "Could not reach " + with_userinfo(c.base_url, "***") +
                                    ". Check the base URL and that the host is reachable."))
        << response.body;
    std::vector<std::string> failures;
    for (const auto& line : sink->lines())
      if (line.find("youtrack instance probe failed") != std::string::npos) failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(c.cause), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("***@127.0.0.1"), std::string::npos) << failures[0];
    for (const auto& line : sink->lines()) {
      EXPECT_EQ(line.find("s3cr3tpw"), std::string::npos) << line;
      EXPECT_EQ(line.find(FakeYouTrack::kToken), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(tls.requests("GET", "/api/users/me").empty());
}

// Without the operator's allow-list, neither saving nor testing a binding to
// a loopback address sends it anything; the page says why and what allows it.
TEST_F(InstancePage, AnAddressOutsideTheAllowListIsNeverProbed) {
  state_->config = HttpConfig("127.0.0.1:0", url_, "https://mcp.example.com", std::nullopt);
  const std::string mapped = fmt::format("http://[::ffff:127.0.0.1]:{}", yt_.port());
  struct Case {
    std::string base_url;
    std::string address;
  } cases[] = {{yt_.base_url(), "127.0.0.1"}, {mapped, "::ffff:127.0.0.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    const std::string sentence = fmt::format(
        "This service may not connect to {}: the address {} (loopback) is not allowed; the operator of this service "
        "can allow its network with --upstream-allow or ORVANE_MCP_UPSTREAM_ALLOW.",
        c.base_url, c.address);
    for (auto response : {save(c.base_url, std::string(FakeYouTrack::kToken)), test_stored()}) {
      EXPECT_EQ(response.status, 200u);
      EXPECT_TRUE(shows(response, "<p class=\"error\">" + sentence + "</p>")) << response.body;
    }
    EXPECT_FALSE(stored()->verified_at);
  }
  EXPECT_TRUE(yt_.journal().empty());
}

TEST_F(InstancePage, TestAndRemoveTheStoredBinding) {
  auto none = test_stored();
  EXPECT_EQ(location(none), "/instance");

  ASSERT_EQ(save(yt_.base_url(), std::string(FakeYouTrack::kToken)).status, 200u);
  auto connected = test_stored();
  EXPECT_TRUE(shows(connected, "<p class=\"primary\">Connected as ann (Ann Smith).</p>"));

  // The token was revoked upstream: the sentence, and the earlier success stays.
  yt_.on("GET", "/api/users/me", Reply::error(401));
  auto revoked = test_stored();
  EXPECT_EQ(revoked.status, 200u);
  EXPECT_TRUE(shows(revoked, "YouTrack rejected this token."));
  EXPECT_TRUE(shows(revoked, "(connection verified)"));

  for (int i = 0; i < 2; ++i) {
    auto request = post("", cookie_);
    auto removed = instance_remove(state(), request);
    EXPECT_EQ(removed.status, 302u);
    EXPECT_EQ(location(removed), "/instance");
  }
  EXPECT_FALSE(stored());
  auto page = get(cookie_);
  EXPECT_TRUE(shows(instance_form(state(), page), "This account has no YouTrack instance yet"));
}

// After a restart with another master key the stored token no longer opens:
// the page and its test say so and ask for the token, YouTrack is not asked,
// and the log names the cause.
TEST_F(InstancePage, ANewMasterKeyAsksForTheTokenAgain) {
  ASSERT_EQ(save(yt_.base_url(), std::string(FakeYouTrack::kToken)).status, 200u);
  change_master_key();
  yt_.clear_journal();
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_mcp::web::instance=error"), log::Format::Plain, sink);
  const std::string sentence =
      "<p class=\"error\">Your stored YouTrack token can no longer be read by this service (its encryption key has "
      "changed), so it must be entered again: enter the permanent token below and save. Until then your tool calls "
      "cannot reach YouTrack.</p>";

  auto page = get(cookie_);
  for (const auto& response : {instance_form(state(), page), test_stored()}) {
    EXPECT_EQ(response.status, 200u);
    EXPECT_TRUE(shows(response, sentence)) << response.body;
    EXPECT_TRUE(shows(response, "<code>" + yt_.base_url() + "</code> (its stored token can no longer be read)."));
    EXPECT_FALSE(shows(response, "(connection verified)"));
  }
  EXPECT_TRUE(yt_.journal().empty());
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_NE(line.find("stored YouTrack token cannot be opened"), std::string::npos) << line;
    EXPECT_NE(line.find("ORVANE_MCP_MASTER_KEY is not the key it was sealed under"), std::string::npos) << line;
  }

  // Entered again, it is sealed under the new key and verified.
  auto saved = save(yt_.base_url(), std::string(FakeYouTrack::kToken));
  EXPECT_TRUE(shows(saved, "(connection verified)")) << saved.body;
  EXPECT_FALSE(shows(saved, "can no longer be read"));
}

TEST_F(InstancePage, RoutesServeThePage) {
  auto router = routes(state_);
  http::Request request = get(cookie_);
  request.path = "/instance";
  EXPECT_EQ(router.dispatch(request).status, 200u);
}

}  // namespace
}  // namespace orvane::web::pages::instance
