#include "web/http/pages/account_page.h"

#include <gtest/gtest.h>

#include "pages_fixture.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/db/instances.h"
#include "web/http/pages/sign_in.h"

namespace orvane::web::pages {
namespace {

using testing::kPassword;

class AccountPage : public testing::PagesTest {
 protected:
  bool shows(const http::Response& response, const std::string& text) {
    return response.body.find(text) != std::string::npos;
  }
};

TEST_F(AccountPage, NeedsASignedInActiveAccount) {
  const auto id = make_user("me@example.com");
  const auto other = make_user("other@example.com");
  ASSERT_TRUE(db::set_account_status(pool(), other, "banned"));
  session::BrowserSession pending;
  pending.pending_account_id = id;
  const std::optional<std::string> cookies[] = {std::nullopt, seal(pending), signed_in(other)};
  for (const auto& cookie : cookies) {
    auto page = get(cookie);
    auto change = post(form({{"current_password", kPassword}, {"new_password", "x"}, {"new_password_confirm", "x"}}),
                       cookie);
    auto remove = post(form({{"password", kPassword}}), cookie);
    for (const auto& response : {account_page(state(), page), change_password(state(), change),
                                 delete_account(state(), remove)}) {
      EXPECT_EQ(response.status, 302u);
      EXPECT_EQ(location(response), "/login");
      EXPECT_FALSE(response.headers.get("set-cookie"));
    }
  }
}

TEST_F(AccountPage, ShowsTheAccountsState) {
  const auto admin = make_user("admin@example.com", true);
  const auto user = make_user("user@example.com");
  ASSERT_TRUE(db::set_totp_secret(pool(), user, "sealed"));
  ASSERT_TRUE(db::complete_totp_enrolment(pool(), user, 1));
  ASSERT_TRUE(db::replace_recovery_codes(pool(), user, {crypto::sha256_hex("a"), crypto::sha256_hex("b")}));
  ASSERT_TRUE(db::upsert_youtrack_instance(pool(), user, "https://yt.example.com", "sealed", std::nullopt));

  auto admin_request = get(signed_in(admin));
  auto admin_page = account_page(state(), admin_request);
  EXPECT_EQ(admin_page.status, 200u);
  EXPECT_TRUE(shows(admin_page, "<code>admin@example.com</code> (administrator)."));
  EXPECT_TRUE(shows(admin_page, "<strong>off</strong>"));
  EXPECT_TRUE(shows(admin_page, "Connect &rarr;"));
  EXPECT_TRUE(shows(admin_page, "href=\"/instance\""));

  auto user_request = get(signed_in(user));
  auto user_page = account_page(state(), user_request);
  EXPECT_TRUE(shows(user_page, "<code>user@example.com</code>."));
  EXPECT_TRUE(shows(user_page, "Unused recovery codes: 2."));
  EXPECT_TRUE(shows(user_page, "Manage connection"));
}

TEST_F(AccountPage, PasswordChangeRefusalsAndSuccess) {
  const auto id = make_user("me@example.com");
  const auto cookie = signed_in(id);
  const std::string accented12 = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  struct Case {
    std::string current, fresh, confirm;
    std::string sentence;
  } cases[] = {
      {"wrong password!", "new password 1", "new password 1", "Your current password is incorrect."},
      {kPassword, "elevenchars", "different!!", "Your new password must be at least 12 characters."},
      {kPassword, "new password 1", "new password 2", "The two new passwords do not match."},
      {kPassword, std::string(1025, 'p'), std::string(1025, 'p'), "Your new password must be at most 1024 bytes long."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    auto request =
        post(form({{"current_password", c.current}, {"new_password", c.fresh}, {"new_password_confirm", c.confirm}}),
             cookie);
    auto response = change_password(state(), request);
    EXPECT_EQ(response.status, 400u);
    EXPECT_TRUE(shows(response, "<p class=\"error\">" + c.sentence));
  }

  auto request = post(
      form({{"current_password", kPassword}, {"new_password", accented12}, {"new_password_confirm", accented12}}),
      cookie);
  auto changed = change_password(state(), request);
  EXPECT_EQ(changed.status, 200u);
  EXPECT_TRUE(shows(changed, "Your password has been changed."));
  EXPECT_FALSE(changed.headers.get("set-cookie"));

  // The same browser stays signed in; only the new password signs in.
  auto again = get(cookie);
  EXPECT_EQ(account_page(state(), again).status, 200u);
  auto old_login = post(form({{"email", "me@example.com"}, {"password", kPassword}}));
  EXPECT_EQ(login(state(), old_login).status, 401u);
  auto new_login = post(form({{"email", "me@example.com"}, {"password", accented12}}));
  EXPECT_EQ(login(state(), new_login).status, 302u);

  const std::string longest(1024, 'p');
  auto to_longest = post(
      form({{"current_password", accented12}, {"new_password", longest}, {"new_password_confirm", longest}}), cookie);
  EXPECT_EQ(change_password(state(), to_longest).status, 200u);
}

TEST_F(AccountPage, DeletionNeedsThePassword) {
  const auto id = make_user("me@example.com");
  const auto cookie = signed_in(id);
  auto wrong = post(form({{"password", "wrong password!"}}), cookie);
  auto refused = delete_account(state(), wrong);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_TRUE(shows(refused, "Enter your current password to delete your account."));
  EXPECT_TRUE(*db::get_account_by_id(pool(), id));

  auto right = post(form({{"password", kPassword}}), cookie);
  auto deleted = delete_account(state(), right);
  EXPECT_EQ(deleted.status, 302u);
  EXPECT_EQ(location(deleted), "/login");
  EXPECT_TRUE(clears_cookie(deleted));
  EXPECT_FALSE(*db::get_account_by_id(pool(), id));

  // The address is free again, as a new account.
  auto request = post(form({{"email", "me@example.com"}, {"password", kPassword}, {"password_confirm", kPassword}}));
  EXPECT_EQ(signup(state(), request).status, 302u);
  EXPECT_NE((*db::get_account_by_email(pool(), "me@example.com"))->id, id);
}

}  // namespace
}  // namespace orvane::web::pages
