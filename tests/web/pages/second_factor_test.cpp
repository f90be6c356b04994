#include "web/http/pages/second_factor.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "pages_fixture.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/http/pages/sign_in.h"
#include "web/totp.h"

namespace orvane::web::accounts {
namespace {

using testing::kPassword;

constexpr std::int64_t kNow = 1'700'000'010;  // inside step 56666667

class SecondFactor : public testing::PagesTest {
 protected:
  db::Account account(std::int64_t id) { return **db::get_account_by_id(pool(), id); }
  Secret staged_secret(std::int64_t id) { return *decrypt_totp_secret(state().crypto, account(id)); }
  std::string code(const Secret& secret, std::int64_t offset_steps) {
    return totp::code_at_step(secret, totp::step_at(kNow) + offset_steps);
  }
  // Enrols `id` at kNow; the recovery codes shown.
  std::vector<std::string> enrol(std::int64_t id) {
    auto cookie = signed_in(id);
    auto page = get(cookie);
    EXPECT_EQ(totp_enrol_form(state(), page).status, 200u);
    auto confirm = post(form({{"code", code(staged_secret(id), 0)}}), cookie);
    auto response = totp_enrol_at(state(), confirm, kNow);
    EXPECT_EQ(response.status, 200u);
    std::vector<std::string> codes;
    std::regex item("<li><code>([^<]*)</code></li>");
    for (std::sregex_iterator it(response.body.begin(), response.body.end(), item), end; it != end; ++it)
      codes.push_back((*it)[1]);
    return codes;
  }
  std::string pending(std::int64_t id, std::optional<std::string> return_to = std::nullopt) {
    session::BrowserSession session;
    session.pending_account_id = id;
    session.return_to = std::move(return_to);
    return seal(session);
  }
};

TEST_F(SecondFactor, EnrolmentStagesConfirmsAndReseals) {
  const auto id = make_user("me@example.com");
  session::BrowserSession after_signup;
  after_signup.account_id = id;
  after_signup.return_to = "/authorize?client_id=c";
  const auto cookie = seal(after_signup);

  auto first = get(cookie);
  auto page = totp_enrol_form(state(), first);
  ASSERT_EQ(page.status, 200u);
  const Secret old_secret = staged_secret(id);
  EXPECT_NE(page.body.find(std::string(totp::base32_secret(old_secret).expose())), std::string::npos);
  EXPECT_NE(page.body.find("otpauth://totp/mcp.example.com%3Ame%40example.com?secret="), std::string::npos);
  EXPECT_FALSE(account(id).totp_enrolled_at);

  // A reload stages a new secret; a code of the old one no longer confirms.
  auto reload = get(cookie);
  ASSERT_EQ(totp_enrol_form(state(), reload).status, 200u);
  auto stale = post(form({{"code", code(old_secret, 0)}}), cookie);
  auto refused = totp_enrol_at(state(), stale, kNow);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_NE(refused.body.find("That code is not valid. Check your device&#x27;s clock and try the current code."),
            std::string::npos);
  EXPECT_FALSE(refused.headers.get("set-cookie"));

  auto confirm = post(form({{"code", code(staged_secret(id), 1)}}), cookie);
  auto done = totp_enrol_at(state(), confirm, kNow);
  ASSERT_EQ(done.status, 200u);
  EXPECT_NE(done.body.find("href=\"/authorize?client_id=c\""), std::string::npos);
  auto session = open(set_cookie(done).value_or(""));
  EXPECT_EQ(session.account_id, id);
  EXPECT_FALSE(session.return_to);
  EXPECT_FALSE(session.pending_account_id);
  EXPECT_TRUE(account(id).totp_enrolled_at);
  EXPECT_EQ(account(id).totp_last_step, totp::step_at(kNow) + 1);
  EXPECT_EQ(*db::count_unused_recovery_codes(pool(), id), 10);
}

TEST_F(SecondFactor, EnrolmentCodesAreTenDistinctUrlSafeCodes) {
  const auto codes = enrol(make_user("me@example.com"));
  ASSERT_EQ(codes.size(), 10u);
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 10u);
  for (const auto& c : codes) EXPECT_TRUE(std::regex_match(c, std::regex("[A-Za-z0-9_-]{8}"))) << c;
}

TEST_F(SecondFactor, VerifyAcceptsEachCodeOnce) {
  const auto id = make_user("me@example.com");
  const auto recovery = enrol(id);  // spends the current step
  const Secret secret = staged_secret(id);

  struct Case {
    const char* name;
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
    auto request = post(form({{"code", c.code}}), pending(id, "/authorize?client_id=c"));
    auto response = totp_verify_at(state(), request, kNow);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 302) {
      EXPECT_EQ(location(response), "/authorize?client_id=c");
      auto session = open(set_cookie(response).value_or(""));
      EXPECT_EQ(session.account_id, id);
      EXPECT_FALSE(session.pending_account_id);
    } else {
      EXPECT_NE(response.body.find("That code is not valid."), std::string::npos);
      EXPECT_FALSE(response.headers.get("set-cookie"));
    }
  }

  // Letter case matters for recovery codes; another account's code is refused.
  std::string swapped = recovery[2];
  for (auto& ch : swapped) ch = std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch) : std::toupper(ch);
  const auto other = make_user("other@example.com");
  const auto other_codes = enrol(other);
  for (const auto& typed : {swapped, other_codes[0]}) {
    if (typed == recovery[2]) continue;  // a code without letters cannot change case
    auto request = post(form({{"code", typed}}), pending(id));
    EXPECT_EQ(totp_verify_at(state(), request, kNow).status, 401u);
  }
}

TEST_F(SecondFactor, VerifyWithoutAPendingUsableAccount) {
  const auto id = make_user("me@example.com");
  enrol(id);
  // No pending account: to /login, the cookie left alone.
  for (const auto& cookie : {std::optional<std::string>{}, std::optional<std::string>{signed_in(id)}}) {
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
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"reset", [&] { ASSERT_TRUE(db::reset_totp(pool(), id)); }},
      {"banned", [&] { ASSERT_TRUE(db::set_account_status(pool(), id, "banned")); }},
      {"deleted", [&] { ASSERT_TRUE(db::delete_account(pool(), id)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // The code is not looked at.
    auto request = post(form({{"code", "123456"}}), pending(id));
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
  exec("UPDATE accounts SET totp_secret_enc = X'00' WHERE id = " + std::to_string(id));
  auto request = post(form({{"code", codes[3]}}), pending(id));
  auto response = totp_verify_at(state(), request, kNow);
  EXPECT_EQ(response.status, 302u);
  EXPECT_EQ(location(response), "/account");
}

TEST_F(SecondFactor, RegenerateAndEnrolWithoutStagedSecret) {
  const auto id = make_user("me@example.com");
  auto without = post("", signed_in(id));
  auto refused = regenerate_recovery_codes(state(), without);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_NE(refused.body.find("Turn on two-factor authentication first; recovery codes back up an authenticator."),
            std::string::npos);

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
  EXPECT_EQ(open(set_cookie(response).value_or("")).pending_account_id, id);
}

TEST(TotpIssuer, HostOrFallback) {
  struct Case {
    const char* base;
    const char* issuer;
  } cases[] = {{"https://mcp.example.com:8443/x", "mcp.example.com"}, {"not a url", "orvane-web"}};
  for (const auto& c : cases)
    EXPECT_EQ(totp_issuer(HttpConfig("b", "d", c.base, std::nullopt)), c.issuer) << c.base;
}

}  // namespace
}  // namespace orvane::web::accounts
