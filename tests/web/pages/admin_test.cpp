#include "web/http/pages/admin.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/log.h"
#include "pages_fixture.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/db/instances.h"
#include "web/db/oauth.h"
#include "web/db/settings.h"

namespace orvane::web::pages::admin {
namespace {

using Handler = http::Response (*)(const AppState&, http::Request&);

class Admin : public testing::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    admin_ = make_user("admin@example.com", true);
    user_ = make_user("user@example.com");
  }
  http::Response action(Handler handler, std::int64_t target, const std::optional<std::string>& cookie) {
    auto request = post(form({{"account_id", std::to_string(target)}}), cookie);
    return handler(state(), request);
  }
  bool shows(const http::Response& response, const std::string& text) {
    return response.body.find(text) != std::string::npos;
  }
  std::int64_t admin_ = 0;
  std::int64_t user_ = 0;
};

TEST_F(Admin, GateRefusesEveryoneButActiveAdministrators) {
  const auto banned_admin = make_user("banned-admin@example.com", true);
  const auto banned_cookie = signed_in(banned_admin);
  ASSERT_TRUE(db::set_account_status(pool(), banned_admin, "banned"));
  const std::optional<std::string> visitors[] = {std::nullopt, signed_in(user_), banned_cookie};
  const Handler actions[] = {account_ban, account_unban, account_force_logout, account_reset_totp, account_delete};
  for (const auto& cookie : visitors) {
    auto page = get(cookie);
    std::vector<http::Response> responses{dashboard(state(), page)};
    for (auto handler : actions) responses.push_back(action(handler, user_, cookie));
    auto setting = post(form({{"key", "k"}}), cookie);
    responses.push_back(settings_set(state(), setting));
    for (const auto& response : responses) {
      EXPECT_EQ(response.status, 403u);
      EXPECT_TRUE(shows(response, "Forbidden: administrator access is required."));
    }
  }
  EXPECT_TRUE((*db::get_account_by_id(pool(), user_))->is_active());
  EXPECT_TRUE(db::list_settings(pool())->empty());
}

TEST_F(Admin, DashboardListsAccountsAndSettings) {
  ASSERT_TRUE(db::upsert_youtrack_instance(pool(), user_, "https://yt.example.com", "sealed", std::nullopt));
  ASSERT_TRUE(db::set_setting(pool(), "b", "2"));
  ASSERT_TRUE(db::set_setting(pool(), "a", "<1>"));
  const auto cookie = signed_in(admin_);
  for (const char* path : {"/admin", "/admin/accounts"}) {
    auto request = get(cookie);
    request.path = path;
    auto page = dashboard(state(), request);
    ASSERT_EQ(page.status, 200u);
    EXPECT_TRUE(shows(page, "<span class=\"muted\">You</span>"));
    EXPECT_TRUE(shows(page, "<code>user@example.com</code>"));
    EXPECT_TRUE(shows(page, "Ban &amp; revoke"));
    EXPECT_FALSE(shows(page, "Reset 2FA"));
    EXPECT_LT(page.body.find("<code>a</code>"), page.body.find("<code>b</code>"));
    EXPECT_TRUE(shows(page, "&lt;1&gt;"));
    EXPECT_FALSE(shows(page, "yt.example.com"));
  }
}

TEST_F(Admin, ActionsSayWhatTheyDidAndTheSelfCheck) {
  const auto cookie = signed_in(admin_);
  ASSERT_TRUE(db::insert_access_token(pool(), crypto::sha256_hex("user-token"), client(), user_, "offline_access",
                                      db::now_unix(pool()) + 3600));
  struct Case {
    const char* name;
    Handler handler;
    std::int64_t target;
    unsigned status;
    std::string sentence;
  } cases[] = {
      {"ban self", account_ban, admin_, 400,
       "You cannot ban your own administrator account. Manage it from your account page."},
      {"delete self", account_delete, admin_, 400,
       "You cannot delete your own administrator account. Manage it from your account page."},
      {"unban self", account_unban, admin_, 200, "admin@example.com is active: it can sign in again."},
      {"reset self", account_reset_totp, admin_, 200,
       "Reset two-factor authentication for admin@example.com: its authenticator and recovery codes are removed."},
      {"ban", account_ban, user_, 200,
       "Banned user@example.com: it can no longer sign in, its sessions have ended; 1 access token and 0 refresh "
       "tokens were revoked."},
      {"unban", account_unban, user_, 200, "user@example.com is active: it can sign in again."},
      {"force logout", account_force_logout, user_, 200,
       "Signed user@example.com out everywhere: its sessions have ended; 0 access tokens and 0 refresh tokens were "
       "revoked."},
      {"reset", account_reset_totp, user_, 200,
       "Reset two-factor authentication for user@example.com: its authenticator and recovery codes are removed."},
      {"delete unknown", account_delete, 999, 404, "There is no account with id 999; nothing was changed."},
      {"ban negative", account_ban, -5, 404, "There is no account with id -5; nothing was changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = action(c.handler, c.target, cookie);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(shows(response, c.sentence)) << response.body;
    if (c.status != 400) {
      // The list again, with the sentence above it.
      EXPECT_TRUE(shows(response, "<h1>MCP admin</h1>"));
      EXPECT_TRUE(shows(response, "<code>user@example.com</code>"));
    }
  }
  EXPECT_TRUE((*db::get_account_by_id(pool(), admin_))->is_active());
  EXPECT_EQ((*db::get_account_by_id(pool(), user_))->session_epoch, 1);

  // Banning takes effect on the target's sessions.
  const auto user_cookie = signed_in(user_);
  EXPECT_EQ(action(account_ban, user_, cookie).status, 200u);
  EXPECT_EQ((*db::get_account_by_id(pool(), user_))->status, "banned");
  auto user_page = get(user_cookie);
  EXPECT_EQ(dashboard(state(), user_page).status, 403u);

  // Forcing out one's own sessions is carried out, and the next page is refused.
  EXPECT_EQ(action(account_force_logout, admin_, cookie).status, 200u);
  auto after = get(cookie);
  EXPECT_EQ(dashboard(state(), after).status, 403u);
}

// A grant is an access and a refresh token: ban and force logout of an
// account holding one say how many of each kind they revoked, and both
// tokens are then refused.
TEST_F(Admin, BanAndForceLogoutCountEachKindOfTokenRevoked) {
  const auto cookie = signed_in(admin_);
  struct Case {
    const char* name;
    Handler handler;
    std::string sentence;
  } cases[] = {
      {"ban", account_ban,
       "Banned user@example.com: it can no longer sign in, its sessions have ended; 1 access token and 1 refresh "
       "token were revoked."},
      {"force logout", account_force_logout,
       "Signed user@example.com out everywhere: its sessions have ended; 1 access token and 1 refresh token were "
       "revoked."},
  };
  int grant = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto now = db::now_unix(pool());
    const std::string access = crypto::sha256_hex(fmt::format("access-{}", ++grant));
    const std::string refresh = crypto::sha256_hex(fmt::format("refresh-{}", grant));
    ASSERT_TRUE(db::insert_access_token(pool(), access, client(), user_, "offline_access", now + 3600));
    ASSERT_TRUE(db::insert_refresh_token(pool(), refresh, client(), user_, now + 86400, std::nullopt));
    auto response = action(c.handler, user_, cookie);
    EXPECT_EQ(response.status, 200u);
    EXPECT_TRUE(shows(response, c.sentence)) << response.body;
    EXPECT_FALSE(*db::get_valid_access_token(pool(), access, now));
    EXPECT_FALSE(*db::get_valid_refresh_token(pool(), refresh, now));
    ASSERT_TRUE(db::set_account_status(pool(), user_, "active"));
  }
}

// Delete first answers a confirmation naming the account, with a form of its
// own; only that form's confirm=yes deletes, and the list then says so.
TEST_F(Admin, DeleteAsksFirstNamingTheAccount) {
  const auto cookie = signed_in(admin_);
  const std::string id = std::to_string(user_);
  for (const std::string& body : {form({{"account_id", id}}), form({{"account_id", id}, {"confirm", "no"}}),
                                  form({{"account_id", id}, {"confirm", ""}})}) {
    SCOPED_TRACE(body);
    auto request = post(body, cookie);
    auto asked = account_delete(state(), request);
    EXPECT_EQ(asked.status, 200u);
    EXPECT_TRUE(shows(asked, "Delete the account <code>user@example.com</code>?")) << asked.body;
    EXPECT_TRUE(shows(asked, "<form method=\"post\" action=\"/admin/accounts/delete\">\n"
                             "<input type=\"hidden\" name=\"account_id\" value=\"" + id + "\">\n"
                             "<input type=\"hidden\" name=\"confirm\" value=\"yes\">"));
    EXPECT_TRUE(shows(asked, "<a href=\"/admin/accounts\">Cancel</a>"));
    EXPECT_TRUE(*db::get_account_by_id(pool(), user_));
  }

  // The confirmation's own form, as a browser sends it.
  const std::string confirmed = form({{"account_id", id}, {"confirm", "yes"}});
  auto visitor = post(confirmed, signed_in(make_user("other@example.com")));
  EXPECT_EQ(account_delete(state(), visitor).status, 403u);
  auto request = post(confirmed, cookie);
  auto deleted = account_delete(state(), request);
  EXPECT_EQ(deleted.status, 200u);
  EXPECT_TRUE(shows(deleted, "<p class=\"primary\">Deleted the account user@example.com with its upstream connection "
                             "and access tokens.</p>"))
      << deleted.body;
  EXPECT_FALSE(shows(deleted, "<code>user@example.com</code>"));
  EXPECT_FALSE(*db::get_account_by_id(pool(), user_));

  // The same form sent again finds nothing to delete and says so.
  auto again = post(confirmed, cookie);
  auto gone = account_delete(state(), again);
  EXPECT_EQ(gone.status, 404u);
  EXPECT_TRUE(shows(gone, "<p class=\"error\">There is no account with id " + id + "; nothing was changed.</p>"));
  auto self = post(form({{"account_id", std::to_string(admin_)}, {"confirm", "yes"}}), cookie);
  EXPECT_EQ(account_delete(state(), self).status, 400u);
  EXPECT_TRUE(*db::get_account_by_id(pool(), admin_));
}

// A sender without an administrator's session learns nothing of the form; an
// administrator is told on the list what was wrong with it.
TEST_F(Admin, TheSessionComesBeforeTheForm) {
  struct Case {
    std::string body;
    unsigned status;
    std::string says;  // on the list; "" for a plain-text refusal of the form
  } cases[] = {
      {"account_id=abc", 422, "&quot;abc&quot; is not an account id; nothing was changed."},
      {"account_id=9999999999999999999999", 422,
       "&quot;9999999999999999999999&quot; is not an account id; nothing was changed."},
      {"account_id=%2B-1", 422, "&quot;+-1&quot; is not an account id; nothing was changed."},
      {"other=1", 422, "The form named no account; nothing was changed."},
      {"account_id=", 422, "The form named no account; nothing was changed."},
      {"account_id=1&account_id=2", 422, ""},
  };
  const Handler actions[] = {account_ban, account_unban, account_force_logout, account_reset_totp, account_delete};
  for (const auto& c : cases) {
    for (auto handler : actions) {
      SCOPED_TRACE(c.body);
      auto anonymous = post(c.body);
      auto refused = handler(state(), anonymous);
      EXPECT_EQ(refused.status, 403u);
      EXPECT_TRUE(shows(refused, "Forbidden: administrator access is required.")) << refused.body;
      auto request = post(c.body, signed_in(admin_));
      auto response = handler(state(), request);
      EXPECT_EQ(response.status, c.status);
      if (c.says.empty()) {
        EXPECT_TRUE(response.body.starts_with("Failed to deserialize form body: ")) << response.body;
      } else {
        EXPECT_TRUE(shows(response, "<p class=\"error\">" + c.says + "</p>")) << response.body;
        EXPECT_TRUE(shows(response, "<code>user@example.com</code>")) << response.body;
      }
    }
  }
  EXPECT_TRUE((*db::get_account_by_id(pool(), user_))->is_active());
  auto json = post("account_id=1");
  json.headers.set("Content-Type", "application/json");
  EXPECT_EQ(account_ban(state(), json).status, 403u);
  auto signed_in_json = post("account_id=1", signed_in(admin_));
  signed_in_json.headers.set("Content-Type", "application/json");
  EXPECT_EQ(account_ban(state(), signed_in_json).status, 415u);
}

TEST_F(Admin, Settings) {
  const auto cookie = signed_in(admin_);
  struct Case {
    std::string body;
    unsigned status;
    std::string says;
  } cases[] = {
      {form({{"key", "  theme \t"}, {"value", "  dark "}}), 200, "Saved the setting theme as &quot;  dark &quot;."},
      {form({{"key", "empty"}}), 200, "Saved the setting empty with an empty value."},
      {form({{"key", "theme"}, {"value", "light"}}), 200, "Saved the setting theme as &quot;light&quot;."},
      {form({{"key", " \u00a0 "}, {"value", "x"}}), 400, "Setting key must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto request = post(c.body, cookie);
    auto response = settings_set(state(), request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(shows(response, c.says)) << response.body;
    EXPECT_FALSE(response.headers.get("location"));
  }
  // A refusal answers the list with its sentence and the form as typed.
  auto request = post(form({{"key", " \u00a0 "}, {"value", "<typed> value"}}), cookie);
  auto refused = settings_set(state(), request);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_TRUE(shows(refused, "<p class=\"error\">Setting key must not be empty</p>")) << refused.body;
  EXPECT_TRUE(shows(refused, "name=\"key\" value=\" \u00a0 \""));
  EXPECT_TRUE(shows(refused, "name=\"value\" value=\"&lt;typed&gt; value\""));
  EXPECT_TRUE(shows(refused, "<td><code>theme</code></td><td>light</td>"));
  auto page = get(cookie);
  EXPECT_TRUE(shows(dashboard(state(), page), "name=\"value\" value=\"\""));
  EXPECT_EQ(*db::list_settings(pool()),
            (std::vector<db::Setting>{{.key = "empty", .value = ""}, {.key = "theme", .value = "light"}}));
}

TEST_F(Admin, StoreFailuresAnswerTheErrorPage) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web::admin=error"), log::Format::Plain, sink);
  exec("DROP TABLE settings");
  auto request = post(form({{"key", "k"}, {"value", "v"}}), signed_in(admin_));
  auto response = settings_set(state(), request);
  EXPECT_EQ(response.status, 500u);
  EXPECT_TRUE(shows(response, "The service failed to do this because of a fault on its side"));
  auto page = get(signed_in(admin_));
  EXPECT_EQ(dashboard(state(), page).status, 500u);
  ASSERT_EQ(sink->lines().size(), 2u);
  EXPECT_NE(sink->lines()[0].find("saving setting"), std::string::npos) << sink->lines()[0];
  EXPECT_NE(sink->lines()[0].find("no such table: settings"), std::string::npos) << sink->lines()[0];
  EXPECT_NE(sink->lines()[1].find("listing settings"), std::string::npos) << sink->lines()[1];
}

TEST(AdminDate, FormatDate) {
  struct Case {
    std::int64_t seconds;
    const char* date;
  } cases[] = {{0, "1970-01-01"},           {86399, "1970-01-01"},           {86400, "1970-01-02"},
               {-1, "1969-12-31"},          {253402300799, "9999-12-31"},     {253402300800, "1970-01-01"},
               {-377705116800, "-9999-01-01"}, {-377705116801, "1970-01-01"}, {951782400, "2000-02-29"},
               {-62135596800, "0001-01-01"}, {-62135596801, "0000-12-31"}};
  for (const auto& c : cases) EXPECT_EQ(format_date(c.seconds), c.date) << c.seconds;
}

}  // namespace
}  // namespace orvane::web::pages::admin
