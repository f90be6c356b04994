/*
 * Exercises the storage calls for OAuth clients, authorization codes and access and refresh tokens
 * against a test database, checking return values, raw rows and log lines. Most calls take the
 * current time as an argument, so expiry limits are tested to the second; the sweep takes none and
 * follows the pool's clock. Codes and tokens hang on a registered client and an account, so each
 * test creates these first. The later tests sign in by redeeming a code, then rotate refresh
 * tokens to follow which of a sign-in's tokens stay live, which are ended, and when presenting one
 * again revokes the whole grant.
 */
#include "web/db/oauth.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/manual_clock.h"
#include "web/db/common.h"
#include "web/temp_db.h"

namespace orvane::web::db {
namespace {

using Grants = testing::DbTest;

TEST_F(Grants, ClientsStoreAbsentFieldsAsNull) {
  ASSERT_TRUE(insert_oauth_client(pool(), "c1", std::nullopt, R"(["http://127.0.0.1/cb"])", std::nullopt, std::nullopt));
  ASSERT_TRUE(insert_oauth_client(pool(), "c2", "hash", "[]", "Editor", R"({"k":1})"));
  // Raw SQL proves that the columns hold NULL, which the reader's empty optionals alone would not
  // show.
  EXPECT_EQ(query_int("SELECT count(*) FROM oauth_clients WHERE client_id = 'c1' AND client_secret_hash IS NULL AND "
                      "client_name IS NULL AND metadata IS NULL"),
            1);
  auto c1 = get_oauth_client(pool(), "c1").value().value();
  EXPECT_EQ(c1.redirect_uris, R"(["http://127.0.0.1/cb"])");
  EXPECT_FALSE(c1.client_name || c1.client_secret_hash || c1.metadata);
  // The insert and this check may fall on either side of a second's change, hence the tolerance.
  EXPECT_NEAR(static_cast<double>(c1.created_at), static_cast<double>(now_unix()), 2.0);
  auto c2 = get_oauth_client(pool(), "c2").value().value();
  EXPECT_EQ(c2.client_name, "Editor");
  EXPECT_EQ(c2.metadata, R"({"k":1})");
  // The first value() unwraps a query that succeeded; the optional inside is empty, so an unknown
  // id is not an error.
  EXPECT_FALSE(get_oauth_client(pool(), "nope").value());
  // Registering an id twice fails and does not overwrite the first row.
  EXPECT_EQ(insert_oauth_client(pool(), "c1", std::nullopt, "[]", std::nullopt, std::nullopt).error().message(),
            "inserting oauth client");
}

TEST_F(Grants, CodesAreConsumedOnceWhileUnexpired) {
  auto account = make_account("a@x");
  const std::int64_t now = 1'000'000;
  ASSERT_TRUE(insert_authorization_code(pool(), "live", client(), account, "http://127.0.0.1/cb", "challenge", "mcp",
                                        now + 600));
  ASSERT_TRUE(insert_authorization_code(pool(), "old", client(), account, "http://127.0.0.1/cb", std::nullopt,
                                        std::nullopt, now - 1));
  EXPECT_TRUE(consume_authorization_code(pool(), "live", now + 600).value());  // the expiry second still counts
  // This time is well before the expiry, so only the earlier use can explain the refusal.
  EXPECT_FALSE(consume_authorization_code(pool(), "live", now).value());
  // The code expired at 999,999 and is presented at 1,000,000, one second too late.
  EXPECT_FALSE(consume_authorization_code(pool(), "old", now).value());
  EXPECT_FALSE(consume_authorization_code(pool(), "unknown", now).value());

  // Reading returns used and expired rows unchanged.
  auto live = get_authorization_code(pool(), "live").value().value();
  EXPECT_TRUE(live.used);
  EXPECT_EQ(live.code_challenge, "challenge");
  EXPECT_EQ(live.scope, "mcp");
  EXPECT_EQ(live.account_id, account);
  auto old = get_authorization_code(pool(), "old").value().value();
  // The refused attempt above did not mark the expired code as used.
  EXPECT_FALSE(old.used);
  EXPECT_FALSE(old.code_challenge || old.scope);
  EXPECT_FALSE(get_authorization_code(pool(), "unknown").value());
}

TEST_F(Grants, OfManyConcurrentExchangesOfOneCodeExactlyOneWins) {
  auto account = make_account("a@x");
  ASSERT_TRUE(insert_authorization_code(pool(), "race", client(), account, "http://127.0.0.1/cb", std::nullopt,
                                        std::nullopt, now_unix() + 600));
  // Errors are counted apart from refusals: a thread that loses the race must get false, not a
  // database error.
  std::atomic<int> won{0}, failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto consumed = consume_authorization_code(pool(), "race", now_unix());
      if (!consumed)
        ++failed;
      else if (*consumed)
        ++won;
    });
  // The threads hold references to the locals above, so all must finish before the totals are read
  // or the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(failed.load(), 0);
}

TEST_F(Grants, TokensAreValidThroughTheirExpirySecondUntilRevoked) {
  auto account = make_account("a@x");
  const std::int64_t expiry = 2'000'000;
  ASSERT_TRUE(insert_access_token(pool(), "at", client(), account, "mcp", expiry));
  ASSERT_TRUE(insert_refresh_token(pool(), "rt", client(), account, expiry, std::nullopt));
  // Recording "rt" as the predecessor does not revoke it: it is still valid below until it is
  // revoked by name.
  ASSERT_TRUE(insert_refresh_token(pool(), "rt2", client(), account, expiry, "rt"));

  auto at = get_valid_access_token(pool(), "at", expiry).value();
  ASSERT_TRUE(at);
  EXPECT_EQ(at->scope, "mcp");
  EXPECT_FALSE(at->revoked);
  EXPECT_FALSE(get_valid_access_token(pool(), "at", expiry + 1).value());
  // Time 0 lies before any expiry here, so the empty answer comes from the missing row alone.
  EXPECT_FALSE(get_valid_access_token(pool(), "unknown", 0).value());

  EXPECT_EQ(get_valid_refresh_token(pool(), "rt2", expiry).value()->rotated_from, "rt");
  EXPECT_FALSE(get_valid_refresh_token(pool(), "rt", expiry).value()->rotated_from);
  ASSERT_TRUE(revoke_refresh_token(pool(), "rt"));
  // The same time was accepted two lines earlier, so the revocation alone makes the token invalid.
  EXPECT_FALSE(get_valid_refresh_token(pool(), "rt", expiry).value());
  // Revoking a token that does not exist succeeds, so callers need not check for it first.
  EXPECT_TRUE(revoke_refresh_token(pool(), "unknown"));

  // Three inserts are refused in turn: a token hash already stored, a client that is not
  // registered and an account that does not exist.
  EXPECT_EQ(insert_access_token(pool(), "at", client(), account, std::nullopt, expiry).error().message(),
            "inserting access token");
  EXPECT_EQ(insert_access_token(pool(), "x", "no-such-client", account, std::nullopt, expiry).error().message(),
            "inserting access token");
  EXPECT_EQ(insert_refresh_token(pool(), "y", client(), account + 99, expiry, std::nullopt).error().message(),
            "inserting refresh token");
}

TEST_F(Grants, SweepRemovesUsedAndExpiredRowsOnly) {
  auto sink = std::make_shared<log::MemorySink>();
  // The filter must admit debug, the level at which an empty sweep logs its line.
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=debug"), log::Format::Plain, sink);
  EXPECT_EQ(sweep_expired(pool()).value(), 0u);
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("DEBUG"), std::string::npos);
  EXPECT_NE(sink->lines()[0].find("db: sweep found nothing to remove"), std::string::npos);

  auto account = make_account("a@x");
  auto now = now_unix();
  auto c = client();
  ASSERT_TRUE(insert_authorization_code(pool(), "used", c, account, "u", std::nullopt, std::nullopt, now + 600));
  ASSERT_TRUE(consume_authorization_code(pool(), "used", now));
  ASSERT_TRUE(insert_authorization_code(pool(), "spent", c, account, "u", std::nullopt, std::nullopt, now - 10));
  // Consuming at the current time would refuse this expired code, so SQL sets the flag to get a
  // row both used and expired.
  exec("UPDATE authorization_codes SET used = 1 WHERE code_hash = 'spent'");
  ASSERT_TRUE(insert_authorization_code(pool(), "fresh", c, account, "u", std::nullopt, std::nullopt, now + 600));
  ASSERT_TRUE(insert_access_token(pool(), "expired", c, account, std::nullopt, now - 10));
  ASSERT_TRUE(insert_access_token(pool(), "live", c, account, std::nullopt, now + 600));
  ASSERT_TRUE(insert_refresh_token(pool(), "expired", c, account, now - 10, std::nullopt));
  ASSERT_TRUE(insert_refresh_token(pool(), "revoked", c, account, now + 600, std::nullopt));
  ASSERT_TRUE(revoke_refresh_token(pool(), "revoked"));

  // Drops the lines logged so far, so that the single line expected next is the sweep's own.
  sink->clear();
  // The three are the code "spent" and the two tokens named "expired", one in each token table.
  EXPECT_EQ(sweep_expired(pool()).value(), 3u);
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("db: swept expired codes and tokens"), std::string::npos);
  EXPECT_NE(sink->lines()[0].find("removed=3"), std::string::npos) << sink->lines()[0];
  // A used code stays until its expiry, so that presenting it again is recognised.
  EXPECT_EQ(query_int("SELECT count(*) FROM authorization_codes WHERE code_hash IN ('used', 'fresh')"), 2);
  // With the two codes counted above, a total of two means that "spent" is gone.
  EXPECT_EQ(query_int("SELECT count(*) FROM authorization_codes"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM access_tokens"), 1);
  // Revoked but unexpired stays (unusable) until its expiry has passed.
  EXPECT_EQ(query_int("SELECT count(*) FROM refresh_tokens WHERE token_hash = 'revoked'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM oauth_clients"), 1);
}

TEST_F(Grants, SweepRemovesAClientNeverIssuedACodeADayAfterItRegistered) {
  // Whole seconds let the steps below land exactly on the lifetime's limit. The clock is set
  // before the clients are inserted, so that their age is measured by it too.
  testing::ManualWallClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  pool().set_clock(clock.reader());
  const auto account = make_account("a@x");
  for (const char* id : {"idle", "used"})
    ASSERT_TRUE(insert_oauth_client(pool(), id, std::nullopt, "[]", std::nullopt, std::nullopt));
  // Issuing a code is what sets the flag; the code below is not redeemed before the flag is read
  // again.
  EXPECT_FALSE(get_oauth_client(pool(), "used").value()->code_issued);
  ASSERT_TRUE(insert_authorization_code(pool(), "code", "used", account, "u", std::nullopt, std::nullopt,
                                        now_unix(pool()) + 600));
  EXPECT_TRUE(get_oauth_client(pool(), "used").value()->code_issued);

  // The code itself is long swept; the client it was issued to stays.
  clock.advance(std::chrono::seconds(kUnusedClientLifetime - 1));
  // The one row removed is the code, past its 600 seconds; "idle" is one second short of its
  // lifetime.
  EXPECT_EQ(sweep_expired(pool()).value(), 1u);
  EXPECT_TRUE(get_oauth_client(pool(), "idle").value());
  clock.advance(std::chrono::seconds(1));
  // At exactly the lifetime "idle" goes. "used" is just as old and its code row is already gone,
  // so the mark on the client itself must be what keeps it.
  EXPECT_EQ(sweep_expired(pool()).value(), 1u);
  EXPECT_FALSE(get_oauth_client(pool(), "idle").value());
  EXPECT_TRUE(get_oauth_client(pool(), "used").value());
}

// Rotations of one sign-in's refresh tokens at the times the tests give.
class Chains : public testing::DbTest {
 protected:
  static constexpr std::int64_t kGrace = 30;
  static constexpr std::int64_t kAccessLife = 3600;

  // A pair named `name`: its refresh token's hash is the name, its access token's "access-" and the name.
  static TokenPair pair(const std::string& name, std::int64_t now) {
    // The refresh token lives 2,592,000 seconds, or 30 days, far beyond the hour of its access
    // token, so it can still be rotated after that has ended.
    return {"access-" + name, name, now + kAccessLife, now + 2'592'000};
  }
  // A sign-in of `account` to the client at `now`: its first refresh token, `name`.
  void sign_in(std::int64_t account, const std::string& name, std::int64_t now) {
    // Names must be unique within a test, since the code and both token hashes are built from
    // them. A failed assertion here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(insert_authorization_code(pool(), "code-" + name, client(), account, "u", std::nullopt, std::nullopt,
                                          now + 600));
    ASSERT_EQ(redeem_authorization_code(pool(), "code-" + name, now, pair(name, now)).value().outcome,
              Redemption::Outcome::redeemed);
  }
  Rotation rotate(const std::string& presented, const std::string& name, std::int64_t now,
                  const std::string& client_id = "client-1", std::int64_t grace = kGrace) {
    auto rotation = rotate_refresh_token(pool(), presented, client_id, now, grace, 300, pair(name, now));
    // ASSERT macros need a function returning void, so a failure is recorded here and an empty
    // Rotation lets the caller's own checks run on.
    EXPECT_TRUE(rotation.has_value()) << rotation.error().to_string();
    return rotation.value_or(Rotation{});
  }
  bool live(const std::string& name) {
    // Looks at the revoked flag alone: a token past its expiry still counts as live, a missing one
    // does not.
    return query_int(fmt::format("SELECT COUNT(*) FROM refresh_tokens WHERE token_hash = '{}' AND revoked = 0", name)) ==
           1;
  }
};

// The copies one refresh token yields within its grace serve the calls in
// flight as its access token expired; a client keeps whichever it saved last,
// and a call that read a copy early may already have used it. So a copy is
// ended only once no call can still be using it: at a rotation of its sign-in
// after its grace, or after the access token handed out with it has ended.
TEST_F(Chains, ARoundsUnusedCopiesEndOnceItsSignInMovesOn) {
  using Outcome = Rotation::Outcome;
  const std::int64_t t0 = 1'000'000;
  struct Step {
    std::string presented, minted;
    std::int64_t after;  // seconds after the round began
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;  // the last is the one judged
    bool access_ended;        // the round's access tokens forced to an end before the last step
    // How many tokens the last rotation must report as ended: the unused copies, not the token
    // being presented.
    std::int64_t ended;
    Outcome copy_presented_after;  // c2, presented at the last step's time
  };
  // The grace runs from the root's first rotation at t0, not from each copy's issue: at t0 + 29
  // nothing ends, at t0 + 30 both unused copies do, though c3 was issued only at t0 + 2. The rule
  // reaches past direct siblings: rotating g1, the successor of c1, at t0 + 3601 still ends c2 and
  // c3.
  const Case cases[] = {
      {"a copy used at once", {{"c1", "g1", 3}}, false, 0, Outcome::rotated},
      {"a copy used on the grace's last second", {{"c1", "g1", kGrace - 1}}, false, 0, Outcome::rotated},
      {"a copy used once the grace is over", {{"c1", "g1", kGrace}}, false, 2, Outcome::superseded},
      {"a copy used within the grace once its round's access tokens ended", {{"c1", "g1", 3}}, true, 2,
       Outcome::superseded},
      {"the copy saved last used at the next round", {{"c3", "d1", kAccessLife + 1}}, false, 2, Outcome::superseded},
      {"a copy's successor used within the grace", {{"c1", "g1", 1}, {"g1", "h1", 4}}, false, 0, Outcome::rotated},
      {"a copy's successor used at the next round", {{"c1", "g1", 1}, {"g1", "h1", kAccessLife + 1}}, false, 2,
       Outcome::superseded},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new account for each case keeps the account-wide update and the revoked grants below from
    // touching other cases.
    const auto account = make_account(fmt::format("a{}@x", ++n));
    // Names of this case's tokens.
    std::map<std::string, std::string> name;
    // Rows of earlier cases stay in the table, so the case number keeps the hashes apart. Each
    // token named in the cases must be listed here, as looking up a missing key in the map yields
    // an empty name.
    for (const char* t : {"root", "c1", "c2", "c3", "g1", "h1", "d1", "other", "c2-next"})
      name[t] = fmt::format("{}-{}", n, t);
    // The first access token ends at t0 - 400, before the round, while the root refresh token is
    // still valid at t0.
    sign_in(account, name["root"], t0 - 4000);
    // Another sign-in of the same account and client, idle: no part of this one.
    sign_in(account, name["other"], t0 - 4000);
    // The round: the rotation and two copies within its grace.
    ASSERT_EQ(rotate(name["root"], name["c1"], t0).outcome, Outcome::rotated);
    // The root is already rotated, but within the grace presenting it again yields another pair
    // and not a verdict of reuse.
    ASSERT_EQ(rotate(name["root"], name["c2"], t0 + 1).outcome, Outcome::reissued);
    ASSERT_EQ(rotate(name["root"], name["c3"], t0 + 2).outcome, Outcome::reissued);
    // Runs all steps but the last, which is judged below; a case therefore needs at least one
    // step.
    for (std::size_t i = 0; i + 1 < c.steps.size(); ++i)
      ASSERT_EQ(rotate(name[c.steps[i].presented], name[c.steps[i].minted], t0 + c.steps[i].after).outcome,
                Outcome::rotated);
    if (c.access_ended)
      exec(fmt::format("UPDATE access_tokens SET expires_at = {} WHERE account_id = {}", t0, account));

    const Step& last = c.steps.back();
    const auto at = t0 + last.after;
    const auto judged = rotate(name[last.presented], name[last.minted], at);
    EXPECT_EQ(judged.outcome, Outcome::rotated);
    EXPECT_EQ(judged.ended, c.ended);
    EXPECT_TRUE(live(name[last.minted]));
    // The idle sign-in's access token has ended as well, so only its belonging to another sign-in
    // spares it.
    EXPECT_TRUE(live(name["other"]));
    // c2 stands for both unused copies, which end together or not at all.
    EXPECT_EQ(live(name["c2"]), c.ended == 0);

    // Presented at the same second but after the judged rotation, so the answer shows what that
    // rotation did to c2: still live, it rotates normally.
    const auto copy = rotate(name["c2"], name["c2-next"], at);
    EXPECT_EQ(copy.outcome, c.copy_presented_after);
    if (c.copy_presented_after == Outcome::superseded) {
      // Taken for a stolen copy: the grant ends, the other sign-in with it.
      EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM refresh_tokens WHERE account_id = {} AND revoked = 0",
                                      account)),
                0);
      EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM access_tokens WHERE account_id = {} AND revoked = 0",
                                      account)),
                0);
    }
  }
}

TEST_F(Chains, WithTheGraceOffARotationLeavesItsNewPairLive) {
  const auto account = make_account("a@x");
  sign_in(account, "root", 1'000'000);
  // With a grace of 0 the grace is over in the very second of the rotation, which must still not
  // count its own new token among the unused ones to end.
  const auto rotation = rotate("root", "next", 1'000'000, "client-1", 0);
  EXPECT_EQ(rotation.outcome, Rotation::Outcome::rotated);
  EXPECT_EQ(rotation.ended, 0);
  EXPECT_TRUE(live("next"));
}

TEST_F(Chains, ACopyEndedUnusedAndPresentedAgainIsLoggedAsReuse) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=info"), log::Format::Plain, sink);
  const auto account = make_account("a@x");
  const std::int64_t t0 = 1'000'000;
  sign_in(account, "root", t0);
  ASSERT_EQ(rotate("root", "c1", t0).outcome, Rotation::Outcome::rotated);
  ASSERT_EQ(rotate("root", "c2", t0).outcome, Rotation::Outcome::reissued);
  // c2 is used one second after c1's access token ended and long after the grace, so c1, the one
  // unused copy, is ended.
  ASSERT_EQ(rotate("c2", "d1", t0 + kAccessLife + 1).ended, 1);
  // The row keeps the time of the rotation that ended it, which tells when the copy stopped being
  // usable.
  EXPECT_EQ(query_int("SELECT superseded_at FROM refresh_tokens WHERE token_hash = 'c1'"), t0 + kAccessLife + 1);
  const auto lines = [&](const std::string& text) {
    // Both iterators must come from one container, so the lines are held in a local first.
    const auto all = sink->lines();
    return std::count_if(all.begin(), all.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(lines(fmt::format("db: refresh tokens of the sign-in ended unused account_id={}", account)), 1);
  EXPECT_EQ(lines("ended=1"), 1);
  // Presented by another client, it names both; the grant ends all the same.
  ASSERT_TRUE(insert_oauth_client(pool(), "client-2", std::nullopt, "[]", std::nullopt, std::nullopt));
  // The wrong client gets the same outcome as the right one would; only the log line tells them
  // apart.
  EXPECT_EQ(rotate("c1", "x", t0 + kAccessLife + 2, "client-2").outcome, Rotation::Outcome::superseded);
  // client_id is the client the token was issued to, presented_by the one that sent it.
  EXPECT_EQ(lines(fmt::format(R"(db: refresh token ended unused presented again; grant revoked account_id={} )"
                              R"(client_id="client-1" presented_by="client-2")",
                              account)),
            1);
  // d1 was the sign-in's current token, so the reuse of an old copy costs the rightful client its
  // live token too.
  EXPECT_FALSE(live("d1"));
  // Presented once more, it meets an ended grant and is judged the same way.
  EXPECT_EQ(rotate("c1", "y", t0 + kAccessLife + 3).outcome, Rotation::Outcome::superseded);
}

}  // namespace
}  // namespace orvane::web::db
