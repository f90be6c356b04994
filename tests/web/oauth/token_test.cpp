#include "web/http/oauth/token.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "oauth_fixture.h"
#include "support/manual_clock.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/db/oauth.h"
#include "web/http/responses.h"

namespace orvane::testing {
namespace {

using nlohmann::ordered_json;
using web::crypto::sha256_hex;

constexpr const char* kVerifier = "verifier-0123456789-abcdefghijklmnopqrstuvwxyz";
constexpr const char* kChallenge = "P2z9-HISyfGmQCy3zRro9mnHlNQpSqpAR_U0x5EiBdU";
constexpr const char* kRedirect = "http://127.0.0.1/cb";
// The fixture's service runs with the default grace.
constexpr std::chrono::seconds kGrace = web::kDefaultRefreshGrace;

std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + k + "=" + web::oauth::urlencode(v);
  return out;
}

class Token : public OAuthTest {
 protected:
  void SetUp() override {
    OAuthTest::SetUp();
    // Stopped, so that a test comparing expiry with "now" cannot cross a second boundary halfway.
    pool().set_clock(clock_.reader());
    account_ = make_account("owner@example.com");
    client_ = client();
  }
  void add_code(const std::string& code, std::int64_t expires_at, std::optional<std::string> challenge = kChallenge,
                std::optional<std::string> scope = std::nullopt) {
    ASSERT_TRUE(web::db::insert_authorization_code(pool(), sha256_hex(code), client_, account_, kRedirect, challenge,
                                                   scope, expires_at));
  }
  web::http::Response exchange(const std::string& code, const std::string& client_id = "client-1",
                               const std::string& verifier = kVerifier, const std::string& redirect = kRedirect) {
    return post("/token", form({{"grant_type", "authorization_code"},
                                {"code", code},
                                {"client_id", client_id},
                                {"code_verifier", verifier},
                                {"redirect_uri", redirect}}));
  }
  web::http::Response refresh(const std::string& token, const std::string& client_id = "client-1") {
    return post("/token", form({{"grant_type", "refresh_token"}, {"refresh_token", token}, {"client_id", client_id}}));
  }
  bool access_valid(const std::string& token) {
    auto row = web::db::get_valid_access_token(pool(), sha256_hex(token), now());
    return row && row->has_value();
  }
  std::int64_t unused_codes() { return query_int("SELECT COUNT(*) FROM authorization_codes WHERE used = 0"); }

  std::int64_t now() { return web::db::now_unix(pool()); }

  // `call` from six threads at once; how many were answered 200 (the rest 400).
  int served_of_six(const std::function<web::http::Response()>& call) {
    std::atomic<int> served{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
      threads.emplace_back([&] {
        auto reply = call();
        if (reply.status == 200) ++served;
        if (reply.status == 400) ++refused;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(served.load() + refused.load(), 6);
    return served.load();
  }

  ManualWallClock clock_{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  std::int64_t account_ = 0;
  std::string client_;
};

void expect_oauth_error(const web::http::Response& reply, unsigned status, const std::string& error,
                        const std::string& description) {
  EXPECT_EQ(reply.status, status);
  EXPECT_EQ(reply.headers.get("content-type"), "application/json");
  EXPECT_EQ(reply.body, ordered_json({{"error", error}, {"error_description", description}}).dump());
}

TEST_F(Token, UndecodableFormsAreRefusedInPlainText) {
  struct Case {
    const char* content_type;
    const char* body;
    unsigned status;
    const char* text;
  };
  const Case cases[] = {
      {"application/json", R"({"grant_type":"refresh_token"})", 415,
       "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
      {"", "grant_type=refresh_token", 415,
       "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
      {"application/x-www-form-urlencoded", "grant_type=a&grant_type=b", 422,
       "Failed to deserialize form body: duplicate field `grant_type`"},
      {"application/x-www-form-urlencoded", "code=&grant_type=authorization_code&code=x", 422,
       "Failed to deserialize form body: duplicate field `code`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = post("/token", c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.text);
  }
}

TEST_F(Token, NoAnswerMayBeStored) {
  add_code("the-code", now() + 600);
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("refresh-1"), client_, account_, now() + 100,
                                            std::nullopt));
  struct Case {
    const char* label;
    web::http::Response reply;
    unsigned status;
  };
  const Case cases[] = {
      {"code redeemed", exchange("the-code"), 200},
      {"refresh rotated", refresh("refresh-1"), 200},
      {"code spent", exchange("the-code"), 400},
      {"unknown grant", post("/token", "grant_type=password"), 400},
      {"no grant", post("/token", ""), 400},
      {"not a form", post("/token", "{}", "application/json"), 415},
      {"repeated field", post("/token", "grant_type=a&grant_type=b"), 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    EXPECT_EQ(c.reply.headers.get("cache-control"), "no-store");
    EXPECT_EQ(c.reply.headers.get("pragma"), "no-cache");
    EXPECT_EQ(c.reply.headers.count("cache-control"), 1u);
  }
}

TEST_F(Token, RefusalsFollowTheCheckOrderAndSpendNothing) {
  add_code("the-code", now() + 600);
  add_code("no-challenge", now() + 600, std::nullopt);
  add_code("stale", now() - 1);
  const std::string other_client = add_client(R"(["http://127.0.0.1/cb"])");
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("refresh-1"), client_, account_,
                                            now() + 100, std::nullopt));
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("refresh-old"), client_, account_,
                                            now() - 1, std::nullopt));
  const std::string req = "code, client_id, code_verifier, and redirect_uri are required";
  struct Case {
    std::string body;
    const char* error;
    std::string description;
  };
  const Case cases[] = {
      {"", "invalid_request", "missing grant_type"},
      {"grant_type=password&username=a&password=b", "unsupported_grant_type", "unsupported grant_type: password"},
      {"grant_type=Authorization_code", "unsupported_grant_type", "unsupported grant_type: Authorization_code"},
      {"grant_type=", "unsupported_grant_type", "unsupported grant_type: "},
      {form({{"grant_type", "authorization_code"}, {"code", "the-code"}, {"client_id", "client-1"},
             {"code_verifier", kVerifier}}),
       "invalid_request", req},
      {form({{"grant_type", "authorization_code"}, {"client_id", "client-1"}, {"code_verifier", kVerifier},
             {"redirect_uri", kRedirect}}),
       "invalid_request", req},
      {form({{"grant_type", "authorization_code"}, {"code", ""}, {"client_id", "client-1"},
             {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}}),
       "invalid_grant", "authorization code not found"},
      {form({{"grant_type", "authorization_code"}, {"code", "nope"}, {"client_id", "client-1"},
             {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}}),
       "invalid_grant", "authorization code not found"},
      {form({{"grant_type", "authorization_code"}, {"code", "the-code"}, {"client_id", other_client},
             {"code_verifier", "wrong"}, {"redirect_uri", kRedirect}}),
       "invalid_grant", "authorization code was issued to a different client"},
      {form({{"grant_type", "authorization_code"}, {"code", "the-code"}, {"client_id", "client-1"},
             {"code_verifier", "wrong"}, {"redirect_uri", "http://127.0.0.1/cb/"}}),
       "invalid_grant", "redirect_uri does not match the authorization request"},
      {form({{"grant_type", "authorization_code"}, {"code", "the-code"}, {"client_id", "client-1"},
             {"code_verifier", "wrong"}, {"redirect_uri", kRedirect}}),
       "invalid_grant", "PKCE verification failed"},
      {form({{"grant_type", "authorization_code"}, {"code", "the-code"}, {"client_id", "client-1"},
             {"code_verifier", kChallenge}, {"redirect_uri", kRedirect}}),
       "invalid_grant", "PKCE verification failed"},
      {form({{"grant_type", "authorization_code"}, {"code", "no-challenge"}, {"client_id", "client-1"},
             {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}}),
       "invalid_grant", "PKCE verification failed"},
      {form({{"grant_type", "authorization_code"}, {"code", "stale"}, {"client_id", "client-1"},
             {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}}),
       "invalid_grant", "authorization code is expired or already used"},
      {form({{"grant_type", "refresh_token"}, {"refresh_token", "refresh-1"}}), "invalid_request",
       "refresh_token and client_id are required"},
      {form({{"grant_type", "refresh_token"}, {"client_id", "client-1"}}), "invalid_request",
       "refresh_token and client_id are required"},
      {form({{"grant_type", "refresh_token"}, {"refresh_token", "unknown"}, {"client_id", "client-1"}}),
       "invalid_grant", "refresh token is invalid, expired, or revoked"},
      {form({{"grant_type", "refresh_token"}, {"refresh_token", "refresh-old"}, {"client_id", "client-1"}}),
       "invalid_grant", "refresh token is invalid, expired, or revoked"},
      {form({{"grant_type", "refresh_token"}, {"refresh_token", "refresh-1"}, {"client_id", other_client}}),
       "invalid_grant", "refresh token was issued to a different client"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expect_oauth_error(post("/token", c.body), 400, c.error, c.description);
  }
  EXPECT_GE(log_count(*sink_, "oauth error response"), std::size(cases));
  // Nothing was spent or revoked by the refusals.
  EXPECT_EQ(unused_codes(), 3);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM access_tokens"), 0);
  EXPECT_EQ(exchange("the-code").status, 200u);
  EXPECT_EQ(refresh("refresh-1").status, 200u);
}

TEST_F(Token, CodeRedeemsOnceForItsPair) {
  add_code("scoped", now() + 600, kChallenge, "offline_access tools");
  web::http::Request request;
  request.method = "POST";
  request.target = request.path = "/token";
  request.headers.add("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  request.headers.add("Authorization", "Basic Y2xpZW50LTE6c2VjcmV0");
  request.body = form({{"grant_type", "authorization_code"}, {"code", "scoped"}, {"client_id", "client-1"},
                       {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}, {"client_secret", "s"},
                       {"scope", "admin"}});
  auto reply = router_.dispatch(request);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.headers.get("content-type"), "application/json");
  auto body = ordered_json::parse(reply.body);
  const std::string access = body["access_token"], refresh_token = body["refresh_token"];
  EXPECT_EQ(reply.body, fmt::format(R"({{"access_token":"{}","token_type":"Bearer","expires_in":3600,)"
                                    R"("refresh_token":"{}","scope":"offline_access tools"}})",
                                    access, refresh_token));
  EXPECT_EQ(access.size(), 43u);
  EXPECT_NE(access, refresh_token);
  EXPECT_TRUE(access_valid(access));
  const auto lifetime = query_int(fmt::format("SELECT expires_at - {} FROM access_tokens", now()));
  EXPECT_TRUE(lifetime == 3600 || lifetime == 3599) << lifetime;
  EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM refresh_tokens WHERE token_hash = '{}' AND rotated_from IS NULL",
                                  sha256_hex(refresh_token))),
            1);
  EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM access_tokens WHERE token_hash = '{}' AND "
                                  "scope = 'offline_access tools' AND account_id = {}",
                                  sha256_hex(access), account_)),
            1);
  EXPECT_EQ(log_count(*sink_, "issued access + refresh token pair"), 1u);
  for (const auto& line : sink_->lines()) EXPECT_EQ(line.find(access), std::string::npos) << line;

  // Presented again, the code ends what its first redemption minted.
  expect_oauth_error(exchange("scoped"), 400, "invalid_grant", "authorization code is expired or already used");
  EXPECT_FALSE(access_valid(access));
  expect_oauth_error(refresh(refresh_token), 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
  EXPECT_EQ(log_count(*sink_, "db: authorization code presented again; grant revoked"), 1u);

  add_code("plain", now() + 600);
  auto unscoped = exchange("plain");
  EXPECT_EQ(ordered_json::parse(unscoped.body)["scope"], "offline_access");
}

TEST_F(Token, CodeOfABannedAccountMintsNothing) {
  add_code("c", now() + 600);
  exec(fmt::format("UPDATE accounts SET status = 'banned' WHERE id = {}", account_));
  expect_oauth_error(exchange("c"), 400, "invalid_grant", "account is not active");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM access_tokens"), 0);
  exec(fmt::format("UPDATE accounts SET status = 'active' WHERE id = {}", account_));
  EXPECT_EQ(exchange("c").status, 200u);
}

TEST_F(Token, ForcedLogoutAndBanVoidCodesIssuedBefore) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"forced logout", [&] { ASSERT_TRUE(web::db::force_logout_account(pool(), account_)); }},
      {"ban then unban", [&] {
         ASSERT_TRUE(web::db::ban_account_and_revoke_tokens(pool(), account_));
         ASSERT_TRUE(web::db::set_account_status(pool(), account_, "active"));
       }},
  };
  int n = 0;
  for (const auto& [name, end_sessions] : cases) {
    SCOPED_TRACE(name);
    const std::string before = fmt::format("before{}", ++n), after = fmt::format("after{}", n);
    add_code(before, now() + 600);
    end_sessions();
    add_code(after, now() + 600);
    expect_oauth_error(exchange(before), 400, "invalid_grant", "authorization code is expired or already used");
    auto fresh = exchange(after);
    ASSERT_EQ(fresh.status, 200u);
    // A voided code was never redeemed: presenting it is no replay, and the
    // grant made since stays.
    expect_oauth_error(exchange(before), 400, "invalid_grant", "authorization code is expired or already used");
    EXPECT_TRUE(access_valid(ordered_json::parse(fresh.body)["access_token"].get<std::string>()));
  }
}

TEST_F(Token, AReplayEndsTheGrantOnlyWhenItPassesTheChecks) {
  add_code("c", now() + 600);
  auto first = ordered_json::parse(exchange("c").body);
  const std::string access = first["access_token"];
  // Without the verifier, or from another client, the code is refused and the grant stays.
  const std::string other_client = add_client(R"(["http://127.0.0.1/cb"])");
  expect_oauth_error(exchange("c", "client-1", "wrong"), 400, "invalid_grant", "PKCE verification failed");
  expect_oauth_error(exchange("c", other_client), 400, "invalid_grant",
                     "authorization code was issued to a different client");
  EXPECT_TRUE(access_valid(access));
  // Past its expiry, until the sweep, the used code is still recognised.
  clock_.advance(std::chrono::seconds(601));
  expect_oauth_error(exchange("c"), 400, "invalid_grant", "authorization code is expired or already used");
  EXPECT_FALSE(access_valid(access));
}

TEST_F(Token, ConcurrentExchangesOfOneCodeLeaveNoLiveToken) {
  add_code("shared", now() + 600);
  EXPECT_EQ(served_of_six([&] { return exchange("shared"); }), 1);
  // Every loser came after the winner's pair was stored, and revoked it.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM access_tokens"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM access_tokens WHERE revoked = 0"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0"), 0);
}

TEST_F(Token, CodeIsValidThroughItsExpirySecond) {
  const auto second = now();
  add_code("edge", second);
  add_code("past", second - 1);
  EXPECT_EQ(exchange("edge").status, 200u);
  expect_oauth_error(exchange("past"), 400, "invalid_grant", "authorization code is expired or already used");
}

TEST_F(Token, RefreshRotatesAndRevokesOnlyThePresentedToken) {
  add_code("c", now() + 600, kChallenge, "custom");
  auto first = ordered_json::parse(exchange("c").body);
  const std::string access1 = first["access_token"], refresh1 = first["refresh_token"];

  auto rotated = refresh(refresh1);
  ASSERT_EQ(rotated.status, 200u) << rotated.body;
  auto second = ordered_json::parse(rotated.body);
  EXPECT_EQ(second["scope"], "offline_access");
  EXPECT_EQ(second["expires_in"], 3600);
  const std::string refresh2 = second["refresh_token"];
  EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM refresh_tokens WHERE token_hash = '{}' AND rotated_from = '{}'",
                                  sha256_hex(refresh2), sha256_hex(refresh1))),
            1);
  EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM access_tokens WHERE token_hash = '{}' AND scope IS NULL",
                                  sha256_hex(second["access_token"].get<std::string>()))),
            1);
  EXPECT_EQ(log_count(*sink_, "rotated=true"), 1u);

  EXPECT_TRUE(access_valid(access1));
  EXPECT_EQ(query_int(fmt::format("SELECT rotated_at FROM refresh_tokens WHERE token_hash = '{}'", sha256_hex(refresh1))),
            now());

  // Presented again once its grace is over, the rotated token ends the whole grant.
  clock_.advance(kGrace);
  expect_oauth_error(refresh(refresh1), 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
  EXPECT_FALSE(access_valid(access1));
  EXPECT_FALSE(access_valid(second["access_token"].get<std::string>()));
  expect_oauth_error(refresh(refresh2), 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
}

TEST_F(Token, RefreshTokenIsValidThroughItsExpirySecond) {
  const auto second = now();
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("edge"), client_, account_, second, std::nullopt));
  EXPECT_EQ(refresh("edge").status, 200u);
}

TEST_F(Token, ConcurrentRefreshesOfOneTokenEachGetAWorkingPair) {
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("shared"), client_, account_,
                                            now() + 100, std::nullopt));
  std::mutex mutex;
  std::vector<ordered_json> pairs;
  EXPECT_EQ(served_of_six([&] {
              auto reply = refresh("shared");
              std::lock_guard lock(mutex);
              if (reply.status == 200) pairs.push_back(ordered_json::parse(reply.body));
              return reply;
            }),
            6);
  // One rotation, then five refreshes within its grace: six pairs chained to
  // it, every one of them live.
  EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM refresh_tokens WHERE rotated_from = '{}'", sha256_hex("shared"))),
            6);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0"), 6);
  EXPECT_EQ(log_count(*sink_, "grant revoked"), 0u);
  for (const auto& pair : pairs) EXPECT_TRUE(access_valid(pair["access_token"].get<std::string>()));
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_EQ(refresh(pairs.back()["refresh_token"].get<std::string>()).status, 200u);
}

// The grace is the rotated token's own client's, for kGrace seconds from its
// rotation; later, or from another client, the copy ends the grant.
TEST_F(Token, ARotatedTokenPresentedAgainWithinItsGraceGetsAnotherPair) {
  const std::string other_client = add_client(R"(["http://127.0.0.1/cb"])");
  struct Case {
    const char* label;
    std::chrono::seconds after;
    bool other_client;
    bool served;
  };
  const Case cases[] = {
      {"at once", std::chrono::seconds(0), false, true},
      {"on its last second", kGrace - std::chrono::seconds(1), false, true},
      {"once it is over", kGrace, false, false},
      {"from another client", std::chrono::seconds(0), true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string code = fmt::format("c{}", ++n);
    add_code(code, now() + 600);
    auto first = ordered_json::parse(exchange(code).body);
    auto second = ordered_json::parse(refresh(first["refresh_token"]).body);
    const std::string spent = first["refresh_token"], live = second["refresh_token"];
    clock_.advance(c.after);
    sink_->clear();

    auto again = refresh(spent, c.other_client ? other_client : client_);
    if (!c.served) {
      expect_oauth_error(again, 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
      EXPECT_EQ(log_count(*sink_, "grant revoked"), 1u);
      EXPECT_FALSE(access_valid(second["access_token"]));
      expect_oauth_error(refresh(live), 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
      continue;
    }
    ASSERT_EQ(again.status, 200u) << again.body;
    auto third = ordered_json::parse(again.body);
    EXPECT_EQ(log_count(*sink_, "presented again within its grace"), 1u);
    EXPECT_EQ(log_count(*sink_, "rotated=true"), 1u);
    EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM refresh_tokens WHERE token_hash = '{}' AND rotated_from = '{}'",
                                    sha256_hex(third["refresh_token"].get<std::string>()), sha256_hex(spent))),
              1);
    // Both holders of the grant go on: each pair's access token passes and
    // each refresh token rotates.
    EXPECT_TRUE(access_valid(second["access_token"]));
    EXPECT_TRUE(access_valid(third["access_token"]));
    EXPECT_EQ(refresh(live).status, 200u);
    EXPECT_EQ(refresh(third["refresh_token"]).status, 200u);
    // The grace runs from the rotation: another pair does not extend it.
    clock_.advance(kGrace - c.after);
    expect_oauth_error(refresh(spent), 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
    EXPECT_FALSE(access_valid(third["access_token"]));
  }
}

TEST_F(Token, TheGraceNeverOutlivesTheGrantNorMintsWithoutEnd) {
  // A copy of a token whose successor was itself rotated at once still counts:
  // a slower call of the same client.
  add_code("chain", now() + 600);
  const std::string root = ordered_json::parse(exchange("chain").body)["refresh_token"];
  const std::string next = ordered_json::parse(refresh(root).body)["refresh_token"];
  ASSERT_EQ(refresh(next).status, 200u);
  ASSERT_EQ(refresh(root).status, 200u);

  // A forced sign-out ends the grant; a copy within the grace brings none of it back.
  add_code("ended", now() + 600);
  const std::string spent = ordered_json::parse(exchange("ended").body)["refresh_token"];
  ASSERT_EQ(refresh(spent).status, 200u);
  ASSERT_TRUE(web::db::force_logout_account(pool(), account_));
  expect_oauth_error(refresh(spent), 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM access_tokens WHERE revoked = 0"), 0);
}

// Each call an account may have in flight as its access token expires
// refreshes with the token its client held: every one gets a pair through the
// grace. A copy past them fails that refresh alone, with an error that clients
// do not take for a dead grant (they drop their tokens on invalid_grant).
TEST_F(Token, CopiesWithinTheGraceCoverEveryCallAnAccountMayHaveInFlight) {
  const std::int64_t pairs = web::oauth::refresh_pairs_per_token();
  // The figure docs/deployment.md names: 200 calls and 100 event streams.
  ASSERT_EQ(pairs, 300);
  struct Copy {
    const char* label;
    std::int64_t number;  // the rotation itself is the first
    std::chrono::seconds at;  // since the rotation
    bool served;
  };
  const Copy copies[] = {
      {"the 17th", 17, std::chrono::seconds(0), true},
      {"the 200th", 200, std::chrono::seconds(10), true},
      {"the last", pairs, kGrace - std::chrono::seconds(1), true},
      {"the one past them", pairs + 1, kGrace - std::chrono::seconds(1), false},
  };
  add_code("busy", now() + 600);
  const std::string root = ordered_json::parse(exchange("busy").body)["refresh_token"];
  const auto rotated_at = clock_.now();
  std::vector<ordered_json> kept;
  std::int64_t presented = 0;
  for (const auto& c : copies) {
    SCOPED_TRACE(c.label);
    while (presented + 1 < c.number) {
      auto reply = refresh(root);
      ASSERT_EQ(reply.status, 200u) << ++presented << " " << reply.body;
      ++presented;
    }
    clock_.advance(rotated_at + c.at - clock_.now());
    sink_->clear();
    auto reply = refresh(root);
    ++presented;
    if (c.served) {
      ASSERT_EQ(reply.status, 200u) << reply.body;
      kept.push_back(ordered_json::parse(reply.body));
      EXPECT_TRUE(access_valid(kept.back()["access_token"]));
      continue;
    }
    expect_oauth_error(reply, 429, "temporarily_unavailable",
                       "refresh token presented again too often within its grace; try again with the latest tokens");
    EXPECT_EQ(reply.headers.get("retry-after"), "1");
    EXPECT_EQ(reply.headers.get("cache-control"), "no-store");
    EXPECT_EQ(log_count(*sink_, "db: rotated refresh token presented again too often within its grace"), 1u);
    EXPECT_EQ(log_count(*sink_, "grant revoked"), 0u);
  }
  // Nothing was minted past the number, and every pair handed out goes on.
  EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM refresh_tokens WHERE rotated_from = '{}'", sha256_hex(root))),
            pairs);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0"), pairs);
  for (const auto& pair : kept) {
    EXPECT_TRUE(access_valid(pair["access_token"]));
    EXPECT_EQ(refresh(pair["refresh_token"]).status, 200u);
  }
}

// Whoever holds a spent refresh token and is not its client within its grace,
// or comes once the grant has ended, gets nothing, and the grant (or the one
// a new authorization made since) ends.
TEST_F(Token, ASpentTokenOutsideItsClientsGraceMintsNothingAndEndsTheGrant) {
  const std::string other_client = add_client(R"(["http://127.0.0.1/cb"])");
  struct Case {
    const char* label;
    std::function<void()> meanwhile;
    bool from_other_client;
    bool authorized_again;
  };
  const auto ban = [&] { ASSERT_TRUE(web::db::ban_account_and_revoke_tokens(pool(), account_)); };
  const auto sign_out = [&] { ASSERT_TRUE(web::db::force_logout_account(pool(), account_)); };
  const auto lift_ban = [&] {
    ban();
    ASSERT_TRUE(web::db::set_account_status(pool(), account_, "active"));
  };
  const Case cases[] = {
      {"from another client", [] {}, true, false},
      {"after the grace", [&] { clock_.advance(kGrace); }, false, false},
      {"after a ban", ban, false, false},
      {"after a forced sign-out", sign_out, false, false},
      {"after a forced sign-out and a new authorization", sign_out, false, true},
      {"after a lifted ban and a new authorization", lift_ban, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    account_ = make_account(fmt::format("holder{}@example.com", ++n));
    add_code(fmt::format("first{}", n), now() + 600);
    const std::string spent = ordered_json::parse(exchange(fmt::format("first{}", n)).body)["refresh_token"];
    auto live = ordered_json::parse(refresh(spent).body);
    c.meanwhile();
    std::optional<ordered_json> again;
    if (c.authorized_again) {
      add_code(fmt::format("again{}", n), now() + 600);
      again = ordered_json::parse(exchange(fmt::format("again{}", n)).body);
      ASSERT_TRUE(access_valid((*again)["access_token"]));
    }
    sink_->clear();

    expect_oauth_error(refresh(spent, c.from_other_client ? other_client : client_), 400, "invalid_grant",
                       "refresh token is invalid, expired, or revoked");
    EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM refresh_tokens WHERE account_id = {} AND revoked = 0",
                                    account_)),
              0);
    EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM access_tokens WHERE account_id = {} AND revoked = 0",
                                    account_)),
              0);
    EXPECT_FALSE(access_valid(live["access_token"]));
    if (again) {
      EXPECT_FALSE(access_valid((*again)["access_token"]));
    }
    // The line names the grant it ended, and who presented the copy when that was another client.
    const std::string line =
        fmt::format(R"(account_id={} client_id="{}"{})", account_, client_,
                    c.from_other_client ? fmt::format(R"( presented_by="{}")", other_client) : std::string());
    EXPECT_EQ(log_count(*sink_, "grant revoked"), 1u);
    EXPECT_EQ(log_count(*sink_, line), 1u) << line;
  }
}

// A round's copies serve its calls in flight; once the sign-in moves on to the
// next round, those never used are ended, and one presented later is a
// stolen copy: the grant ends.
TEST_F(Token, ACopyOfAnEarlierRoundPresentedLaterEndsTheGrant) {
  add_code("rounds", now() + 600);
  const std::string root = ordered_json::parse(exchange("rounds").body)["refresh_token"];
  std::vector<ordered_json> copies;
  for (int i = 0; i < 3; ++i) {
    auto reply = refresh(root);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    copies.push_back(ordered_json::parse(reply.body));
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0"), 3);

  // The hour is up; the client refreshes with the copy it saved last.
  clock_.advance(std::chrono::seconds(web::oauth::kAccessTokenLifetime));
  sink_->clear();
  auto next = refresh(copies.back()["refresh_token"]);
  ASSERT_EQ(next.status, 200u) << next.body;
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0"), 1);
  EXPECT_EQ(log_count(*sink_, "db: refresh tokens of the sign-in ended unused"), 1u);
  EXPECT_EQ(log_count(*sink_, "ended=2"), 1u);

  sink_->clear();
  expect_oauth_error(refresh(copies.front()["refresh_token"]), 400, "invalid_grant",
                     "refresh token is invalid, expired, or revoked");
  EXPECT_EQ(log_count(*sink_, "db: refresh token ended unused presented again; grant revoked"), 1u);
  EXPECT_FALSE(access_valid(ordered_json::parse(next.body)["access_token"]));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM refresh_tokens WHERE revoked = 0"), 0);
}

TEST_F(Token, AFailedRotationKeepsThePresentedToken) {
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("keep"), client_, account_, now() + 100,
                                            std::nullopt));
  exec("ALTER TABLE access_tokens RENAME TO hidden_access_tokens");
  auto failed = refresh("keep");
  exec("ALTER TABLE hidden_access_tokens RENAME TO access_tokens");
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(log_count(*sink_, "storing access token"), 1u);
  EXPECT_EQ(refresh("keep").status, 200u);
}

TEST_F(Token, ReuseRevokesOnlyThatGrant) {
  // Another client's tokens for the same account are another grant.
  exec("INSERT INTO oauth_clients (client_id, redirect_uris, created_at) VALUES ('client-2', '[]', 0)");
  const auto later = now() + 100;
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("mine"), client_, account_, later, std::nullopt));
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("theirs"), "client-2", account_, later, std::nullopt));
  ASSERT_TRUE(web::db::insert_access_token(pool(), sha256_hex("their-access"), "client-2", account_, std::nullopt, later));
  ASSERT_EQ(refresh("mine").status, 200u);
  clock_.advance(kGrace);
  expect_oauth_error(refresh("mine"), 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
  EXPECT_EQ(log_count(*sink_, "grant revoked"), 1u);
  EXPECT_TRUE(access_valid("their-access"));
  EXPECT_EQ(refresh("theirs", "client-2").status, 200u);
  // A token revoked without being rotated is only refused.
  ASSERT_TRUE(web::db::insert_refresh_token(pool(), sha256_hex("ended"), client_, account_, later, std::nullopt));
  ASSERT_TRUE(web::db::revoke_refresh_token(pool(), sha256_hex("ended")));
  sink_->clear();
  expect_oauth_error(refresh("ended"), 400, "invalid_grant", "refresh token is invalid, expired, or revoked");
  EXPECT_EQ(log_count(*sink_, "grant revoked"), 0u);
}

TEST_F(Token, FailingStatementsAnswer500WithoutTheCause) {
  struct Case {
    const char* table;
    bool refresh_grant;
    const char* step;
  };
  const Case cases[] = {
      {"authorization_codes", false, "loading authorization code"},
      {"access_tokens", false, "storing access token"},
      {"refresh_tokens", false, "storing refresh token"},
      {"refresh_tokens", true, "loading refresh token"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const std::string code = fmt::format("c{}", ++n);
    add_code(code, now() + 600);
    exec(fmt::format("ALTER TABLE {0} RENAME TO hidden_{0}", c.table));
    sink_->clear();
    auto reply = c.refresh_grant ? refresh("r") : exchange(code);
    exec(fmt::format("ALTER TABLE hidden_{0} RENAME TO {0}", c.table));
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body, "Internal Server Error");
    EXPECT_EQ(log_count(*sink_, c.step), 1u);
  }
}

}  // namespace
}  // namespace orvane::testing
