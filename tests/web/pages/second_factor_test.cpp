/*
 * Drives the handlers of the second sign-in step directly, without a router, passing the time as
 * an argument wherever a code is checked. Opening the enrolment form stages a secret, a right code
 * confirms it and shows recovery codes, and a pending cookie plus a code then turns into a
 * signed-in session. The fixture's enrol() and pending() helpers walk that path so that a test can
 * start in the middle of it. Time and stored state matter as much as the code typed: a code step
 * is spent once used, wrong codes are counted in a window, and a change to the account can end a
 * cookie that was sealed before it.
 */
#include "web/http/pages/second_factor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <set>

#include "base/log.h"
#include "pages_fixture.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/http/accounts.h"
#include "web/http/pages/sign_in.h"
#include "web/password.h"
#include "web/totp.h"

namespace orvane::web::pages {
namespace {

using testing::kPassword;

// enrol() spends the code step of this instant, so a later sign-in with an authenticator code
// needs a following step. Adding 30 seconds moves exactly one step on, wherever within its step
// this instant lies.
constexpr std::int64_t kNow = testing::kPagesStart;  // inside step 56666667

class SecondFactor : public testing::PagesTest {
 protected:
  // Reads the row again on each call, so a test sees what a handler has just stored. The two
  // dereferences, one for the query's result and one for the row, need an account that exists: do
  // not call it after deleting the account.
  db::Account account(std::int64_t id) { return **db::get_account_by_id(pool(), id); }
  // Also gives the enrolled secret, since a first enrolment confirms the secret in the place where
  // it was staged. A secret staged beside an enrolled one is read with
  // decrypt_staged_totp_secret() instead. The stored value has to open under the current master
  // key.
  Secret staged_secret(std::int64_t id) { return *decrypt_totp_secret(state().crypto, account(id)); }
  // The offset counts from kNow, not from the time a test hands to the handler. With the handler
  // at kNow + 30, offset 1 is the current step and offset 2 is one step ahead.
  std::string code(const Secret& secret, std::int64_t offset_steps) {
    return totp::code_at_step(secret, totp::step_at(kNow) + offset_steps);
  }
  // Enrols `id` at kNow; the recovery codes shown.
  std::vector<std::string> enrol(std::int64_t id) {
    // Works only for an account without a confirmed factor: for an enrolled one the form redirects
    // to the account page and stages nothing. The checks here are EXPECT because ASSERT can only
    // be used in a function that returns void.
    auto cookie = signed_in(id);
    auto page = get(cookie);
    EXPECT_EQ(totp_enrol_form(state(), page).status, 200u);
    // The form has to be opened first, because opening it is what stores the secret that
    // staged_secret() reads here.
    auto confirm = post(form({{"code", code(staged_secret(id), 0)}}), cookie);
    auto response = totp_enrol_at(state(), confirm, kNow);
    EXPECT_EQ(response.status, 200u);
    std::vector<std::string> codes;
    std::regex item("<li><code>([^<]*)</code></li>");
    // The recovery codes are taken from the page itself, so a change to this list markup gives an
    // empty vector and breaks the tests that index into it. The default-constructed iterator marks
    // the end.
    for (std::sregex_iterator it(response.body.begin(), response.body.end(), item), end; it != end; ++it)
      codes.push_back((*it)[1]);
    return codes;
  }
  // The pending sign-in of `id` as the password step leaves it at `issued`.
  std::string pending(std::int64_t id, std::optional<std::string> return_to = std::nullopt,
                      std::int64_t issued = kNow) {
    // The shape is built from the account as it stands at this call. A test of a cookie kept
    // across a change therefore has to call this before making the change, and one that wants a
    // usable cookie has to call it afterwards.
    return seal(accounts::pending_shape(state(), account(id), std::move(return_to), issued));
  }
};

// Follows a browser straight after sign-up: the return path it carries has to survive until the
// enrolment is confirmed, then appear as the link on the page with the recovery codes and leave
// the cookie.
TEST_F(SecondFactor, EnrolmentStagesConfirmsAndReseals) {
  const auto id = make_user("me@example.com");
  session::BrowserSession after_signup;
  after_signup.account_id = id;
  after_signup.issued_at = kNow;
  after_signup.return_to = "/authorize?client_id=c";
  const auto cookie = seal(after_signup);

  auto first = get(cookie);
  auto page = totp_enrol_form(state(), first);
  ASSERT_EQ(page.status, 200u);
  // Taken before the reload below, which overwrites the stored secret.
  const Secret old_secret = staged_secret(id);
  EXPECT_NE(page.body.find(std::string(totp::base32_secret(old_secret).expose())), std::string::npos);
  EXPECT_NE(page.body.find("otpauth://totp/mcp.example.com%3Ame%40example.com?secret="), std::string::npos);
  EXPECT_FALSE(account(id).totp_enrolled_at);

  // A reload stages a new secret; a code of the old one no longer confirms.
  auto reload = get(cookie);
  ASSERT_EQ(totp_enrol_form(state(), reload).status, 200u);
  // The step is the current one, so only the replaced secret can make this code wrong.
  auto stale = post(form({{"code", code(old_secret, 0)}}), cookie);
  auto refused = totp_enrol_at(state(), stale, kNow);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_NE(refused.body.find("That code is not valid. Check your device&#x27;s clock and try the current code."),
            std::string::npos);
  EXPECT_FALSE(refused.headers.get("set-cookie"));

  // A code one step ahead is accepted, which allows for a device clock that runs fast. The step
  // remembered afterwards is that of the code, 56666668, and not the 56666667 of the clock;
  // otherwise the same code could be used again once its own step began.
  auto confirm = post(form({{"code", code(staged_secret(id), 1)}}), cookie);
  auto done = totp_enrol_at(state(), confirm, kNow);
  ASSERT_EQ(done.status, 200u);
  EXPECT_NE(done.body.find("href=\"/authorize?client_id=c\""), std::string::npos);
  // A response without a cookie gives an empty string here, so the checks on the session report
  // the failure and no empty optional is dereferenced.
  auto session = open(set_cookie(done).value_or(""));
  EXPECT_EQ(session.account_id, id);
  EXPECT_FALSE(session.return_to);
  EXPECT_FALSE(session.pending_account_id);
  EXPECT_TRUE(account(id).totp_enrolled_at);
  EXPECT_EQ(account(id).totp_last_step, totp::step_at(kNow) + 1);
  EXPECT_EQ(*db::count_unused_recovery_codes(pool(), id), 10);
}

// The set drops duplicates, so its size shows that the codes differ. The alphabet is checked with
// regex_match, which has to cover the whole code and so fixes the length at eight as well.
TEST_F(SecondFactor, EnrolmentCodesAreTenDistinctUrlSafeCodes) {
  const auto codes = enrol(make_user("me@example.com"));
  ASSERT_EQ(codes.size(), 10u);
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 10u);
  for (const auto& c : codes) EXPECT_TRUE(std::regex_match(c, std::regex("[A-Za-z0-9_-]{8}"))) << c;
}

// Covers replay for both kinds of code. A step is refused once it, or a later one, has been spent,
// and a recovery code is refused once used.
TEST_F(SecondFactor, VerifyAcceptsEachCodeOnce) {
  const auto id = make_user("me@example.com");
  const auto recovery = enrol(id);  // spends the current step
  const Secret secret = staged_secret(id);

  struct Case {
    const char* name;
    // The order of the rows matters, since each accepted code changes what the next row meets.
    // Step +2 is tried while the clock is at step 0, so it is too far ahead. Step +1 is then
    // accepted and spent, which makes the row after it a replay. The recovery code is accepted
    // with blanks around it and is refused the second time although it is sent without them.
    std::string code;
    unsigned status;
  } cases[] = {
      {"the enrolment's own code", code(secret, 0), 401},
      {"two steps ahead", code(secret, 2), 401},
      {"next step", code(secret, 1), 302},
      {"next step again", code(secret, 1), 401},
      {"recovery code with blanks", "  " + recovery[0] + "\t", 302},
      {"recovery code again", recovery[0], 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each try gets a pending cookie of its own, so a refusal comes from the code and not from a
    // cookie used before.
    auto request = post(form({{"code", c.code}}), pending(id, "/authorize?client_id=c"));
    auto response = totp_verify_at(state(), request, kNow);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 302) {
      EXPECT_EQ(location(response), "/authorize?client_id=c");
      auto session = open(set_cookie(response).value_or(""));
      EXPECT_EQ(session.account_id, id);
      EXPECT_FALSE(session.pending_account_id);
    } else {
      // A refused code leaves the pending cookie alone, so the browser can try again without
      // repeating the password.
      EXPECT_NE(response.body.find("That code is not valid."), std::string::npos);
      EXPECT_FALSE(response.headers.get("set-cookie"));
    }
  }

  // Letter case matters for recovery codes; another account's code is refused.
  std::string swapped = recovery[2];
  for (auto& ch : swapped) ch = std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch) : std::toupper(ch);
  const auto other = make_user("other@example.com");
  // Enrolling the second account gives real, unused codes. They are sent with the first account's
  // pending cookie, so the refusal shows that recovery codes are looked up per account.
  const auto other_codes = enrol(other);
  for (const auto& typed : {swapped, other_codes[0]}) {
    if (typed == recovery[2]) continue;  // a code without letters cannot change case
    // These refusals count against the same five-try limit. After the accepted step +1 there are
    // at most four wrong tries in this test, so the answer is still 401 and not 429.
    auto request = post(form({{"code", typed}}), pending(id));
    EXPECT_EQ(totp_verify_at(state(), request, kNow).status, 401u);
  }
}

TEST_F(SecondFactor, VerifyWithoutAPendingUsableAccount) {
  const auto id = make_user("me@example.com");
  enrol(id);
  // No pending account: to /login, the cookie left alone.
  for (const auto& cookie : {std::optional<std::string>{}, std::optional<std::string>{signed_in(id)}}) {
    // Neither browser is halfway through a sign-in: one has no cookie, the other is already signed
    // in. Clearing the cookie here would sign the second one out.
    auto form_request = get(cookie);
    auto shown = totp_verify_form(state(), form_request);
    EXPECT_EQ(location(shown), "/login");
    auto request = post(form({{"code", "123456"}}), cookie);
    auto response = totp_verify_at(state(), request, kNow);
    EXPECT_EQ(location(response), "/login");
    EXPECT_FALSE(response.headers.get("set-cookie"));
  }
  auto shown = get(pending(id));
  EXPECT_EQ(totp_verify_form(state(), shown).status, 200u);

  // A pending account that was reset, banned or deleted meanwhile: cookie cleared.
  struct Case {
    // The rows run on one account in this order. Deletion comes last because nothing brings the
    // account back, and the reset row enrols again at its end so that the ban meets an account
    // with a factor.
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"reset", [&] { ASSERT_TRUE(db::reset_totp(pool(), id)); }},
      {"banned", [&] { ASSERT_TRUE(db::set_account_status(pool(), id, "banned")); }},
      {"deleted", [&] { ASSERT_TRUE(db::delete_account(pool(), id)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sealed before the change, as a browser would hold it. After the deletion there would be no
    // row left to build it from.
    const auto kept = pending(id);
    c.change();
    // The code is not looked at.
    auto request = post(form({{"code", "123456"}}), kept);
    auto response = totp_verify_at(state(), request, kNow);
    EXPECT_EQ(response.status, 302u);
    EXPECT_EQ(location(response), "/login");
    EXPECT_TRUE(clears_cookie(response));
    if (std::string(c.name) == "reset") {
      // Let the next cases start from an enrolled account again.
      enrol(id);
    }
  }
}

TEST_F(SecondFactor, RecoveryCodeWorksWhenTheSecretDoesNotOpen) {
  const auto id = make_user("me@example.com");
  const auto codes = enrol(id);
  // Only the stored secret is overwritten. The account still counts as enrolled and its recovery
  // codes stay, so the sign-in has to get past the secret that cannot be opened and try the code
  // as a recovery code.
  exec("UPDATE accounts SET totp_secret_enc = X'00' WHERE id = " + std::to_string(id));
  auto request = post(form({{"code", codes[3]}}), pending(id));
  auto response = totp_verify_at(state(), request, kNow);
  EXPECT_EQ(response.status, 302u);
  EXPECT_EQ(location(response), "/account");
}

// After a restart with another master key the enrolled secret no longer
// opens: the right code cannot be checked, and the page says what to do
// instead of calling it wrong.
TEST_F(SecondFactor, ANewMasterKeyAsksForARecoveryCodeNotAnotherTry) {
  const auto id = make_user("me@example.com");
  const auto codes = enrol(id);
  // Has to be read before the key changes; afterwards the stored value no longer opens, and the
  // test could not compute the right code.
  const Secret secret = staged_secret(id);
  change_master_key();
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=info"), log::Format::Plain, sink);
  constexpr const char* kCannotCheck =
      "Codes from your authenticator app cannot be checked: this service can no longer read the second-factor "
      "secret stored for your account (its encryption key has changed). Enter one of your recovery codes instead, "
      "then set up your authenticator again from your account page. Without a recovery code, ask an administrator "
      "to reset your two-factor authentication.";

  // The pending cookies in the rest of this test are sealed after the key change, so they open and
  // only the stored secret is out of reach.
  auto shown = get(pending(id));
  auto page = totp_verify_form(state(), shown);
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find(kCannotCheck), std::string::npos) << page.body;

  auto right = post(form({{"code", code(secret, 1)}}), pending(id));
  auto refused = totp_verify_at(state(), right, kNow);
  EXPECT_EQ(refused.status, 401u);
  EXPECT_NE(refused.body.find(kCannotCheck), std::string::npos) << refused.body;
  // The status is the same 401 as for a wrong code, so the sentence is what tells the user that
  // another try is no use.
  EXPECT_EQ(refused.body.find("That code is not valid."), std::string::npos);
  bool logged = false;
  // Looks for one line that holds both the symptom and the name of the setting to check; two
  // separate lines would not satisfy it.
  for (const auto& line : sink->lines())
    logged = logged || (line.find("stored TOTP secret cannot be opened") != std::string::npos &&
                        line.find("ORVANE_MCP_MASTER_KEY is not the key it was sealed under") != std::string::npos);
  EXPECT_TRUE(logged);

  // A recovery code signs in, and the authenticator set up again works.
  auto recovery = post(form({{"code", codes[0]}}), pending(id));
  EXPECT_EQ(location(totp_verify_at(state(), recovery, kNow)), "/account");
  auto start = post("", signed_in(id));
  ASSERT_EQ(totp_reenrol(state(), start).status, 200u);
  // The new secret is sealed under the new key and waits beside the unreadable one, so the staged
  // reader is needed here.
  const Secret fresh = *decrypt_staged_totp_secret(state().crypto, account(id));
  auto confirm = post(form({{"code", code(fresh, 1)}}), signed_in(id));
  ASSERT_EQ(totp_enrol_at(state(), confirm, kNow).status, 200u);
  // The confirmation spent step +1. At kNow + 30 the clock is at step +1, and the code of step +2
  // is one ahead and unspent, so it is accepted.
  auto fresh_code = post(form({{"code", code(fresh, 2)}}), pending(id));
  EXPECT_EQ(location(totp_verify_at(state(), fresh_code, kNow + 30)), "/account");
}

TEST_F(SecondFactor, RegenerateAndEnrolWithoutStagedSecret) {
  const auto id = make_user("me@example.com");
  // The account has no factor yet, so there is nothing for recovery codes to back up and none are
  // made.
  auto without = post("", signed_in(id));
  auto refused = regenerate_recovery_codes(state(), without);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_NE(refused.body.find("Turn on two-factor authentication first; recovery codes back up an authenticator."),
            std::string::npos);

  // Without a factor and without a staged secret the browser is sent to the page that stages one.
  // An enrolled account in the same position goes to the account page instead, as the re-enrolment
  // test shows.
  auto nothing_staged = post(form({{"code", "123456"}}), signed_in(id));
  auto to_enrol = totp_enrol_at(state(), nothing_staged, kNow);
  EXPECT_EQ(to_enrol.status, 302u);
  EXPECT_EQ(location(to_enrol), "/totp/enrol");

  const auto old_codes = enrol(id);
  auto regenerate = post("", signed_in(id));
  auto fresh = regenerate_recovery_codes(state(), regenerate);
  EXPECT_EQ(fresh.status, 200u);
  EXPECT_FALSE(fresh.headers.get("set-cookie"));
  EXPECT_NE(fresh.body.find("href=\"/account\""), std::string::npos);
  // Making new codes replaces the whole set, so a code that was never used stops working too.
  auto old = post(form({{"code", old_codes[0]}}), pending(id));
  EXPECT_EQ(totp_verify_at(state(), old, kNow).status, 401u);

  auto anonymous = post("");
  EXPECT_EQ(location(regenerate_recovery_codes(state(), anonymous)), "/login");
  auto anonymous_enrol = get();
  EXPECT_EQ(location(totp_enrol_form(state(), anonymous_enrol)), "/login");
}

TEST_F(SecondFactor, SignInAfterEnrolmentAsksForTheCode) {
  const auto id = make_user("me@example.com");
  enrol(id);
  auto request = post(form({{"email", "me@example.com"}, {"password", kPassword}}));
  auto response = login(state(), request);
  EXPECT_EQ(location(response), "/totp/verify");
  // The password step names the account only as pending; account_id is set once a code has been
  // accepted.
  EXPECT_EQ(open(set_cookie(response).value_or("")).pending_account_id, id);
}

TEST_F(SecondFactor, FiveWrongCodesCancelTheSignInForTheWindow) {
  const auto id = make_user("me@example.com");
  const auto recovery = enrol(id);
  const Secret secret = staged_secret(id);
  // Seals a fresh cookie issued at the very time of the try. An old cookie would be turned away to
  // the sign-in page for its age or for the lockout, and the limit itself would not be seen.
  auto verify = [&](const std::string& typed, std::int64_t now) {
    auto request = post(form({{"code", typed}}), pending(id, std::nullopt, now));
    return totp_verify_at(state(), request, now);
  };
  constexpr const char* kLocked =
      "Too many wrong codes. This sign-in was cancelled: sign in again with your password in 15 minutes.";

  // A right code starts the count again.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(verify("000000", kNow).status, 401u);
  EXPECT_EQ(verify(code(secret, 1), kNow).status, 302u);
  // One step on, since the right code above spent step +1 and the count restarted there. The
  // window of 15 minutes runs from the first wrong code at this time.
  const std::int64_t start = kNow + 30;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(verify("000000", start).status, 401u);

  // The fifth wrong code itself gets the lockout answer and loses the cookie; it is not answered
  // as one more plain refusal.
  auto fifth = verify("000000", start);
  EXPECT_EQ(fifth.status, 429u);
  EXPECT_NE(fifth.body.find(kLocked), std::string::npos);
  EXPECT_TRUE(clears_cookie(fifth));

  // For the rest of the window nothing is checked, right or not.
  struct Case {
    const char* name;
    std::string code;
    // The window ends at start + 900, which is kNow + 930, or 31 steps after kNow: hence offset 31
    // in the last two rows. They send the same code one second apart, and only the second falls
    // outside the window.
    std::int64_t now;
    unsigned status;
  } cases[] = {
      {"right code", code(secret, 2), start + 60, 429},
      {"recovery code", recovery[0], start + 60, 429},
      {"last second of the window", code(secret, 31), start + kAttemptWindow - 1, 429},
      {"window over", code(secret, 31), start + kAttemptWindow, 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify(c.code, c.now).status, c.status);
  }
  // The recovery code sent during the lockout was not spent, so the user still has all ten.
  EXPECT_EQ(*db::count_unused_recovery_codes(pool(), id), 10);
}

TEST_F(SecondFactor, AKeptPendingSignInEndsWhenItShould) {
  const std::int64_t later = kNow + 900;  // the lockout's window is over
  // One wrong code at kNow opens the window; four more lock it at later - 300.
  auto lock_at_later_minus_300 = [&](std::int64_t id) {
    // Uses a new cookie for each try, issued at the time of the try, so that these tries count as
    // wrong codes and do not end as expired sign-ins.
    auto wrong = [&](std::int64_t at) {
      auto request = post(form({{"code", "000000"}}), pending(id, std::nullopt, at));
      return totp_verify_at(state(), request, at).status;
    };
    EXPECT_EQ(wrong(kNow), 401u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wrong(later - 300), 401u);
    EXPECT_EQ(wrong(later - 300), 429u);
  };
  struct Case {
    // Lifetimes are tested to the second: a cookie 599 seconds old works and one of 600 does not.
    // The rows at kNow + 31 wait for the next code step because enrolment spent the first. In the
    // lockout rows the cookie is 311 or 301 seconds old at use, well under the limit, so its age
    // cannot be what ends it.
    const char* name;
    std::int64_t issued;  // when the kept cookie passed the password step
    std::int64_t at;      // when it is used with a current code
    std::function<void(std::int64_t id)> change;
    bool signs_in;
  } cases[] = {
      {"nothing changed", kNow, kNow + session::kPendingLifetime - 1, [](std::int64_t) {}, true},
      {"ten minutes old", kNow, kNow + session::kPendingLifetime, [](std::int64_t) {}, false},
      {"forced logout", kNow, kNow + 31, [&](std::int64_t id) { ASSERT_TRUE(db::force_logout_account(pool(), id)); },
       false},
      {"password changed", kNow, kNow + 31,
       [&](std::int64_t id) {
         ASSERT_TRUE(db::update_password(pool(), id, *password::hash_password(Secret("a new password"))));
       },
       false},
      // Four wrong codes late in a window, with a cookie issued just before
      // them, lock the codes; once the window is over that cookie is still
      // young, but the lockout ended it.
      {"locked out", later - 310, later + 1, lock_at_later_minus_300, false},
      // Issued in the very second of the lockout: it began no later than it.
      {"locked out in the same second", later - 300, later + 1, lock_at_later_minus_300, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new account for each row keeps spent steps, wrong-code counts and status changes from
    // reaching the next row.
    const auto id = make_user("user" + std::to_string(++n) + "@example.com");
    enrol(id);
    const Secret secret = staged_secret(id);
    // The cookie comes before the change, which is the point of the test; sealed afterwards it
    // would already carry the new state of the account.
    const std::string kept = pending(id, "/authorize?client_id=c", c.issued);
    c.change(id);
    auto current = [&] { return totp::code_at_step(secret, totp::step_at(c.at)); };
    auto request = post(form({{"code", current()}}), kept);
    auto response = totp_verify_at(state(), request, c.at);
    EXPECT_EQ(response.status, 302u);
    if (c.signs_in) {
      EXPECT_EQ(location(response), "/authorize?client_id=c");
      EXPECT_EQ(open(set_cookie(response).value_or("")).account_id, id);
      continue;
    }
    EXPECT_EQ(location(response), "/login");
    // The cookie is left in place here, unlike for a reset, banned or deleted account, where it is
    // cleared.
    EXPECT_FALSE(set_cookie(response));
    // The code was not spent: the password step again lets it sign in.
    auto again = post(form({{"code", current()}}), pending(id, std::nullopt, c.at));
    auto signed_in = totp_verify_at(state(), again, c.at);
    EXPECT_EQ(location(signed_in), "/account");
    EXPECT_EQ(open(set_cookie(signed_in).value_or("")).account_id, id);
  }
}

TEST_F(SecondFactor, ConcurrentWrongCodesAreCheckedAtMostFiveTimes) {
  const auto id = make_user("me@example.com");
  enrol(id);
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=info"), log::Format::Plain, sink);
  std::atomic<int> refused{0}, locked{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 12; ++i)
    threads.emplace_back([&] {
      // Each thread builds its own request, since the handler takes it by a reference it may write
      // through.
      auto request = post(form({{"code", "000000"}}), pending(id));
      auto status = totp_verify_at(state(), request, kNow).status;
      (status == 401 ? refused : locked)++;
      EXPECT_TRUE(status == 401 || status == 429) << status;
    });
  // The threads use the counters, the fixture and the logger by reference, so they all have to end
  // before anything is read or destroyed.
  for (auto& t : threads) t.join();
  std::size_t checked = 0;
  for (const auto& line : sink->lines()) checked += line.find("code not accepted") != std::string::npos;
  // A line is logged for each code that was really compared. A limit tested first and counted only
  // after the comparison would let more than five of the twelve threads through.
  EXPECT_EQ(checked, 5u);
  // Five codes are checked, but the fifth answers 429, so at most four can answer 401. Thread
  // timing decides how close to four it comes, hence a bound and not an exact number.
  EXPECT_LE(refused.load(), 4);
  EXPECT_EQ(refused.load() + locked.load(), 12);
}

// Confirming an enrolment is limited like signing in, but wrong codes answer 400 because the
// browser is already signed in. The limit holds for the right code as well, so the account stays
// without a factor.
TEST_F(SecondFactor, EnrolmentConfirmationCountsAgainstTheLimit) {
  const auto id = make_user("me@example.com");
  const auto cookie = signed_in(id);
  auto page = get(cookie);
  ASSERT_EQ(totp_enrol_form(state(), page).status, 200u);
  auto confirm = [&](const std::string& typed) {
    auto request = post(form({{"code", typed}}), cookie);
    return totp_enrol_at(state(), request, kNow);
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(confirm("000000").status, 400u);
  EXPECT_EQ(confirm("000000").status, 429u);
  auto right = confirm(code(staged_secret(id), 0));
  EXPECT_EQ(right.status, 429u);
  EXPECT_NE(right.body.find("Too many wrong codes. Wait 15 minutes, then enter the current code."), std::string::npos);
  EXPECT_FALSE(account(id).totp_enrolled_at);
}

TEST_F(SecondFactor, ReenrolmentKeepsTheFactorUntilTheNewSecretIsConfirmed) {
  const auto id = make_user("me@example.com");
  const auto old_codes = enrol(id);
  const Secret enrolled = staged_secret(id);
  const auto cookie = signed_in(id);

  // A link to the enrolment page changes nothing.
  auto opened = get(cookie);
  auto redirected = totp_enrol_form(state(), opened);
  EXPECT_EQ(location(redirected), "/account");
  EXPECT_TRUE(account(id).totp_enrolled_at);
  // Opening a page by a link must not stage anything: here the enrolled account gets no second
  // secret.
  EXPECT_FALSE(account(id).totp_pending_secret_enc);
  auto sign_in = post(form({{"email", "me@example.com"}, {"password", kPassword}}));
  EXPECT_EQ(location(login(state(), sign_in)), "/totp/verify");

  // The account page's button stages a new secret beside the enrolled one.
  auto start = post("", cookie);
  auto page = totp_reenrol(state(), start);
  ASSERT_EQ(page.status, 200u);
  const Secret fresh = *decrypt_staged_totp_secret(state().crypto, account(id));
  EXPECT_NE(page.body.find(std::string(totp::base32_secret(fresh).expose())), std::string::npos);
  EXPECT_EQ(staged_secret(id).expose(), enrolled.expose());
  // Spends step +1 of the enrolled secret, which shows that it still signs in while the new one
  // waits.
  auto with_old = post(form({{"code", code(enrolled, 1)}}), pending(id));
  EXPECT_EQ(totp_verify_at(state(), with_old, kNow).status, 302u);

  // A code of the enrolled secret does not confirm; one of the new secret does.
  const std::int64_t next_step = kNow + 30;
  // At this time step +2 is one ahead and unspent, so the code would pass a sign-in. It is refused
  // because confirmation compares it with the staged secret only.
  auto stale = post(form({{"code", code(enrolled, 2)}}), cookie);
  EXPECT_EQ(totp_enrol_at(state(), stale, next_step).status, 400u);
  auto confirm = post(form({{"code", code(fresh, 2)}}), cookie);
  ASSERT_EQ(totp_enrol_at(state(), confirm, next_step).status, 200u);
  EXPECT_EQ(staged_secret(id).expose(), fresh.expose());
  EXPECT_FALSE(account(id).totp_pending_secret_enc);
  // The remembered step now belongs to the new secret, so the code that confirmed it cannot be
  // used again for a sign-in.
  EXPECT_EQ(account(id).totp_last_step, totp::step_at(kNow) + 2);
  // Confirming the new secret also replaces the recovery codes, so an unused one from the first
  // enrolment is refused.
  auto old_recovery = post(form({{"code", old_codes[1]}}), pending(id));
  EXPECT_EQ(totp_verify_at(state(), old_recovery, kNow).status, 401u);

  // Confirming with nothing staged goes back to the account page.
  auto again = post(form({{"code", code(fresh, 3)}}), cookie);
  EXPECT_EQ(location(totp_enrol_at(state(), again, next_step)), "/account");
}

// The issuer shown in an authenticator is the host alone, without port or path. A base address
// with no host to take falls back to a fixed name.
TEST(TotpIssuer, HostOrFallback) {
  struct Case {
    const char* base;
    const char* issuer;
  } cases[] = {{"https://mcp.example.com:8443/x", "mcp.example.com"}, {"not a url", "orvane-web"}};
  for (const auto& c : cases)
    EXPECT_EQ(totp_issuer(HttpConfig("b", "d", c.base, std::nullopt)), c.issuer) << c.base;
}

}  // namespace
}  // namespace orvane::web::pages
