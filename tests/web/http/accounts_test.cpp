/*
 * Exercises how a browser's session cookie becomes a signed-in account, a pending sign-in or
 * nothing, and what the error page and the log say. Each test seals a BrowserSession with the
 * signer held in the AppState, puts it in a Cookie header and passes that to the function under
 * test. The database pool reads a manual clock, so issue times and expiry move only when a test
 * advances it. Log output goes to a memory sink, which lets the tests tell quiet refusals from
 * logged ones.
 */
#include "web/http/accounts.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/log.h"
#include "support/manual_clock.h"
#include "web/db/common.h"
#include "web/http/responses.h"
#include "web/temp_db.h"

namespace orvane::web::accounts {
namespace {

class SignedIn : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // now() takes its time from the pool, so the cookies' issue times and the age check in
    // current_account share this clock.
    pool().set_clock(clock_.reader());
    state_ = std::make_unique<AppState>(AppState{pool(), crypto::Crypto(Secret(std::string(32, 'm'))),
                                                 session::SessionSigner(Secret(std::string(32, 's'))),
                                                 HttpConfig("b", url_, "https://mcp.example.com", std::nullopt),
                                                 nullptr});
  }
  // Seals with the same signer the code under test opens with, so a refusal of such a cookie comes
  // from its contents and not from its seal.
  http::Headers cookie_of(const session::BrowserSession& s) {
    http::Headers headers;
    headers.add("Cookie", "orvane_web_session=" + s.seal(state_->signer).value());
    return headers;
  }
  // Takes the value as it is, for cookies that are damaged or were never sealed.
  http::Headers raw_cookie(const std::string& value) {
    http::Headers headers;
    headers.add("Cookie", "orvane_web_session=" + value);
    return headers;
  }
  std::int64_t now() { return db::now_unix(pool()); }
  // Read without a fault, and no one signed in.
  bool signed_out(const http::Headers& headers) {
    auto account = current_account(*state_, headers);
    // The outer value is missing on a fault and the inner one when no account is signed in. A
    // fault thus gives false here and cannot pass for being signed out.
    return account && !*account;
  }
  std::unique_ptr<AppState> state_;
  testing::ManualWallClock clock_;
};

TEST_F(SignedIn, CurrentAccountFollowsTheStoredAccount) {
  auto sink = std::make_shared<log::MemorySink>();
  // The debug level lets through everything from debug up for this target, so an empty sink later
  // means that not even a debug line was written.
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web::accounts=debug"), log::Format::Plain, sink);
  const auto id = make_account("a@x");
  // Epoch 0 is what a newly made account accepts; the forced logout below moves the account past
  // it while this session keeps 0.
  session::BrowserSession good{.return_to = std::nullopt, .account_id = id, .session_epoch = 0,
                               .pending_account_id = std::nullopt, .issued_at = now()};
  auto signed_in = current_account(*state_, cookie_of(good));
  ASSERT_TRUE(signed_in && *signed_in);
  EXPECT_EQ((*signed_in)->id, id);

  // Quiet refusals: nothing to log.
  auto token = good.seal(state_->signer).value();
  std::string tampered = token;
  // Picks a letter that differs from the present last one, so the cookie is changed even if it
  // already ended in 'A'.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  // Names an account only as pending, which must not count as signed in although the seal is good.
  session::BrowserSession pending{.return_to = "/authorize?x=1", .account_id = std::nullopt, .session_epoch = 0,
                                  .pending_account_id = id, .issued_at = now()};
  // A cookie of the earlier format, without an issue time: signed out.
  session::BrowserSession undated = good;
  undated.issued_at.reset();
  for (const auto& headers : {raw_cookie(tampered), raw_cookie(""), raw_cookie("garbage"), cookie_of(pending),
                              cookie_of(undated), http::Headers{}})
    EXPECT_TRUE(signed_out(headers));
  EXPECT_TRUE(sink->lines().empty());

  // The last second of its fourteen days.
  clock_.advance(std::chrono::seconds(session::kSignedInLifetime - 1));
  auto still = current_account(*state_, cookie_of(good));
  EXPECT_TRUE(still && *still);

  // The changes add up, so their order matters. By the second case the epoch is already outdated,
  // yet the ban is what gets reported; by the last the account is gone, yet the age is reported.
  // The checks thus run as age, existence, status, epoch, and a reordered table would expect
  // different warnings. The last case adds one second to the lifetime less one, which shows that
  // an age equal to the lifetime is refused.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string warning;
  } cases[] = {
      {"forced logout", [&] { ASSERT_TRUE(db::force_logout_account(pool(), id)); },
       "session rejected: superseded by a newer session epoch (forced logout)"},
      {"banned", [&] { ASSERT_TRUE(db::set_account_status(pool(), id, "banned")); },
       "session rejected: account is not active"},
      {"deleted", [&] { ASSERT_TRUE(db::delete_account(pool(), id)); }, "session rejected: unknown account"},
      // Its age is judged before the account is read.
      {"fourteen days old", [&] { clock_.advance(std::chrono::seconds(1)); }, "session rejected: past its lifetime"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case so that the count of one below covers this case's refusal alone.
    sink->clear();
    c.change();
    EXPECT_TRUE(signed_out(cookie_of(good)));
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_NE(sink->lines()[0].find(c.warning), std::string::npos) << sink->lines()[0];
  }
}

TEST_F(SignedIn, PendingStateAndResume) {
  session::BrowserSession pending{.return_to = "/authorize?client_id=a&state=b", .account_id = std::nullopt,
                                  .session_epoch = 0, .pending_account_id = 7, .issued_at = now()};
  EXPECT_EQ(pending_return_to(*state_, cookie_of(pending)), "/authorize?client_id=a&state=b");
  EXPECT_EQ(pending_session(*state_, cookie_of(pending), now())->pending_account_id, 7);
  // A pending state counts for ten minutes from its issue time, and needs one.
  EXPECT_TRUE(pending_session(*state_, cookie_of(pending), now() + session::kPendingLifetime - 1));
  // The limit is exclusive: one second less is accepted above, exactly kPendingLifetime is not.
  // The time is passed in, so the clock stays put.
  EXPECT_FALSE(pending_session(*state_, cookie_of(pending), now() + session::kPendingLifetime));
  session::BrowserSession undated = pending;
  undated.issued_at.reset();
  EXPECT_FALSE(pending_session(*state_, cookie_of(undated), now()));
  // A browser reads a leading "//" as the start of another host, not as a path. The cookie is
  // properly sealed, so it is the target itself that is turned down.
  pending.return_to = "//evil.example/";
  EXPECT_FALSE(pending_return_to(*state_, cookie_of(pending)));
  EXPECT_FALSE(pending_session(*state_, raw_cookie("nope"), now()));

  // With no return path the redirect falls back to /account.
  auto resumed = resume_signed_in(*state_, 5, 3, now(), std::nullopt);
  EXPECT_EQ(resumed.status, 302u);
  EXPECT_EQ(resumed.headers.get("location"), "/account");
  auto set_cookie = std::string(resumed.headers.get("set-cookie").value());
  // Takes what lies between the first '=' and the first ';'. For "orvane_web_session=abc; Path=/"
  // these are at 18 and 22, so it copies 22 - 18 - 1 = 3 characters from 19 on: "abc".
  auto value = set_cookie.substr(set_cookie.find('=') + 1, set_cookie.find(';') - set_cookie.find('=') - 1);
  auto opened = session::BrowserSession::open(state_->signer, value).value();
  // The new cookie carries the given account, epoch and issue time, with no return path or pending
  // account left in it.
  EXPECT_EQ(opened, (session::BrowserSession{.return_to = std::nullopt, .account_id = 5, .session_epoch = 3,
                                             .pending_account_id = std::nullopt, .issued_at = now()}));
  EXPECT_EQ(resume_signed_in(*state_, 5, 3, now(), "/authorize?x=1").headers.get("location"), "/authorize?x=1");
}

TEST_F(SignedIn, InternalErrorHidesTheCause) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web::accounts=error"), log::Format::Plain, sink);
  // Two levels of error, so the test can tell whether the outer text, the inner one or both reach
  // the page and the log.
  auto r = internal_error("changing password", Error::caused_by("updating password", Error("disk I/O error")));
  EXPECT_EQ(r.status, 500u);
  EXPECT_NE(r.body.find("<p>The service failed to do this because of a fault on its side, not because of anything "
                        "you entered. Try again later; if it keeps failing, tell the administrator of this "
                        "service.</p>"),
            std::string::npos)
      << r.body;
  // Both levels are looked for, since leaking the outer text alone would also reveal internal
  // detail.
  EXPECT_EQ(r.body.find("updating password"), std::string::npos);
  EXPECT_EQ(r.body.find("disk I/O error"), std::string::npos);
  // The operator's log has the whole chain, down to the cause.
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("changing password"), std::string::npos);
  // The chain is joined outermost first with ": " and sits on the same single line as the action.
  EXPECT_NE(sink->lines()[0].find("updating password: disk I/O error"), std::string::npos) << sink->lines()[0];
}

}  // namespace
}  // namespace orvane::web::accounts
