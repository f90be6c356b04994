/*
 * Checks sign-up, password sign-in and the pages around them, in some tests by calling the
 * handlers and in others through the built router, where paths, lanes and headers count. A form
 * goes in as an encoded body with an optional sealed cookie, and the tests read the status, the
 * redirect, the page text and the new cookie. Guess limits follow the fixture's clock_, which
 * tests move forward instead of waiting. A MemorySink collects the log, which tells how many
 * passwords were really checked and which cause lies behind an answer that is the same for
 * several. The tests of a broken database create their accounts before they break it.
 */
#include "web/http/pages/sign_in.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "pages_fixture.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/http/accounts.h"
#include "web/http/pages/account_page.h"
#include "web/http/pages/admin.h"
#include "web/http/pages/instance.h"
#include "web/http/pages/second_factor.h"
#include "web/http/router.h"
#include "web/http/service.h"

namespace orvane::web::pages {
namespace {

using testing::kAdminEmail;
using testing::kPassword;

class SignIn : public testing::PagesTest {};

// A form that stores something, and the step its failure is logged under.
struct StoringForm {
  const char* name;
  // A plain function pointer, so handlers of different pages fit in one table and are called with
  // the same arguments.
  http::Response (*handler)(const AppState&, http::Request&);
  std::string body;
  std::optional<std::string> cookie;
  // Where the failure is logged, as a piece of text that has to occur in the line. It names the
  // first database step that fails, which need not be a write.
  const char* step;
};

// Compares with the raw page, so text that the page escapes has to be passed in its escaped form.
bool shows(const http::Response& response, const std::string& text) {
  return response.body.find(text) != std::string::npos;
}

// The rules seen here: exactly one at sign, something before it, a dot in the domain that is
// neither its first nor its last character, and no blank anywhere. Blanks include the no-break
// space U+00A0 and the em space U+2003, so a test for ASCII blanks alone would not do.
TEST(PlausibleEmail, Rules) {
  struct Case {
    const char* text;
    bool plausible;
  } cases[] = {
      {"a@b.c", true},       {"first.last@sub.example.org", true}, {"ab.c", false},       {"@b.c", false},
      {"a@", false},         {"a@b@c.d", false},                   {"a@bc", false},       {"a@.b.c", false},
      {"a@b.c.", false},     {"a b@c.d", false},                   {"a@b.c\t", false},    {"a@b\u00a0.c", false},
      {"a@b\u2003c.d", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plausible_email(c.text), c.plausible) << c.text;
}

// Each refusal has to leave no trace: no cookie, no account and no password sent back. The
// accepted sign-ups come at the end, after the count of accounts has been checked.
TEST_F(SignIn, SignupRefusalsKeepTheCookieAndTheDatabase) {
  const std::string accented12 = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  // Six characters but twelve bytes in UTF-8. The minimum counts characters, so this is too short,
  // although a count of bytes would let it pass.
  const std::string accented6 = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  // The domain part with its at sign takes 12 bytes, so 242 letters make exactly 254. One more
  // letter in front gives the 255 bytes that are refused below.
  const std::string email_254 = std::string(254 - 12, 'a') + "@example.com";
  const std::string password_1024(1024, 'p');
  struct Case {
    std::string email, password, confirm;
    unsigned status;
    std::string sentence;
  } cases[] = {
      {"no-at.example.com", kPassword, kPassword, 400, "Enter a valid email address."},
      {"a b@example.com", kPassword, kPassword, 400, "Enter a valid email address."},
      {"a@example", kPassword, kPassword, 400, "Enter a valid email address."},
      {"a@example.com", "elevenchars", "elevenchars", 400, "Your password must be at least 12 characters."},
      {"a@example.com", accented6, accented6, 400, "Your password must be at least 12 characters."},
      // The length rule comes before the confirmation rule.
      {"a@example.com", "short", "other", 400, "Your password must be at least 12 characters."},
      {"a@example.com", "twelve chars", "twelve charz", 400, "The two passwords do not match."},
      {"b" + email_254, kPassword, kPassword, 400, "Your email address must be at most 254 bytes long."},
      {std::string(1 << 20, 'm') + "@example.com", kPassword, kPassword, 400,
       "Your email address must be at most 254 bytes long."},
      {"a@example.com", password_1024 + "p", password_1024 + "p", 400,
       "Your password must be at most 1024 bytes long."},
  };
  for (const auto& c : cases) {
    // Cuts the address in the trace, since one row carries an address of a megabyte.
    SCOPED_TRACE(c.email.substr(0, 300) + " / " + c.password);
    auto request = post(form({{"email", c.email}, {"password", c.password}, {"password_confirm", c.confirm}}));
    auto response = signup(state(), request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(shows(response, c.sentence)) << response.body.substr(0, 4096);
    EXPECT_FALSE(response.headers.get("set-cookie"));
    // The address stays filled in as typed unless it is too long to be one;
    // no password is sent back.
    const std::string shown = c.email.size() > kMaxEmailBytes ? "" : c.email;
    EXPECT_TRUE(shows(response, "name=\"email\" value=\"" + shown + "\""));
    EXPECT_FALSE(shows(response, "value=\"" + c.password + "\""));
  }
  // Counted before the accepted sign-ups below, so a single row stored by any refusal shows.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM accounts"), 0);

  // Twelve accented letters are 24 bytes but 12 characters: accepted.
  auto request = post(form({{"email", "u@example.com"}, {"password", accented12}, {"password_confirm", accented12}}));
  // The minimum counts characters while the maximum counts bytes, so these 24 bytes are far from
  // both the lower and the upper bound that matter to them.
  EXPECT_EQ(signup(state(), request).status, 302u);
  // Both bounds are inclusive.
  auto longest = post(form({{"email", email_254}, {"password", password_1024}, {"password_confirm", password_1024}}));
  EXPECT_EQ(signup(state(), longest).status, 302u);
}

// A new account is signed in at once and sent to set up its second factor, so the return path
// cannot be used yet. It stays in the new cookie for the page that ends the enrolment.
TEST_F(SignIn, SignupNormalisesSignsInAndCarriesTheReturnPath) {
  session::BrowserSession anonymous;
  anonymous.return_to = "/authorize?client_id=c&state=s";
  auto request = post(form({{"email", "  New@Example.COM "}, {"password", kPassword}, {"password_confirm", kPassword}}),
                      seal(anonymous));
  auto response = signup(state(), request);
  ASSERT_EQ(response.status, 302u);
  EXPECT_EQ(location(response), "/totp/enrol");
  EXPECT_TRUE(response.body.empty());
  auto cookie = set_cookie(response);
  ASSERT_TRUE(cookie);
  auto session = open(*cookie);
  // Looked up in lower case and without blanks, although the form sent neither: this is the
  // spelling that gets stored.
  auto stored = db::get_account_by_email(pool(), "new@example.com");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(session.account_id, (*stored)->id);
  // A new account starts at epoch 0, and the cookie has to carry the same number as the account.
  EXPECT_EQ(session.session_epoch, 0);
  EXPECT_EQ(session.return_to, "/authorize?client_id=c&state=s");
  EXPECT_FALSE((*stored)->is_admin);

  // The same address in another spelling is taken: 409, the account untouched.
  const auto hash = (*stored)->password_hash;
  // Another password is used on purpose: had the second sign-up overwritten the account, its hash
  // would differ from the one kept above.
  auto again = post(form({{"email", "NEW@example.com"}, {"password", "another password"},
                          {"password_confirm", "another password"}}));
  auto refused = signup(state(), again);
  EXPECT_EQ(refused.status, 409u);
  EXPECT_TRUE(shows(refused, "That email cannot be used. If you already have an account, sign in instead."));
  // The address comes back as typed and not in the stored spelling, so the user can recognise and
  // correct it.
  EXPECT_TRUE(shows(refused, "name=\"email\" value=\"NEW@example.com\""));
  EXPECT_EQ((*db::get_account_by_email(pool(), "new@example.com"))->password_hash, hash);

  // Signing in with either spelling reaches the account.
  auto login_request = post(form({{"email", "New@Example.com"}, {"password", kPassword}}));
  auto signed_in = login(state(), login_request);
  EXPECT_EQ(signed_in.status, 302u);
  // The redirect to the enrolment page was never followed, so this account has no factor and the
  // password alone signs it in.
  EXPECT_EQ(location(signed_in), "/account");
}

// On a database the service may read but not write, a form that stores
// something answers 500 with a sentence, never a refusal of what was
// entered, and the log carries SQLite's reason.
TEST_F(SignIn, AFormTheDatabaseCannotStoreIsAServerFaultWithItsCauseLogged) {
  // Both accounts have to exist before the database turns read-only.
  const auto user = make_user("user@example.com");
  const auto admin = make_user(kAdminEmail, true);
  make_database_read_only();
  auto sink = std::make_shared<log::MemorySink>();
  // Only errors are collected, so ordinary messages of a request do not disturb the count of one
  // line below.
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=error,orvane_mcp=error"), log::Format::Plain, sink);
  // The input in each row is acceptable, with the right current password and a signed-in cookie
  // where one is needed. The handler therefore reaches its write, and the write is what fails.
  const StoringForm cases[] = {
      {"sign-up", signup, form({{"email", "new@example.com"}, {"password", kPassword}, {"password_confirm", kPassword}}),
       std::nullopt, "creating account"},
      {"password change", change_password,
       form({{"current_password", kPassword}, {"new_password", "a new password"},
             {"new_password_confirm", "a new password"}}),
       signed_in(user), "updating password"},
      {"second-factor set-up", totp_enrol_form, "", signed_in(user), "staging TOTP secret"},
      {"YouTrack instance", instance::instance_set,
       form({{"base_url", "https://youtrack.example.com"}, {"token", "perm:x"}}), signed_in(user),
       "storing the youtrack instance"},
      {"administrator setting", admin::settings_set, form({{"key", "k"}, {"value", "v"}}), signed_in(admin),
       "saving setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink->clear();
    // An empty body stands for a page that is opened with GET. The second-factor set-up is such a
    // page: opening it stores the new secret.
    auto request = c.body.empty() ? get(c.cookie) : post(c.body, c.cookie);
    auto response = c.handler(state(), request);
    EXPECT_EQ(response.status, 500u);
    EXPECT_TRUE(shows(response, "The service failed to do this because of a fault on its side, not because of "
                                "anything you entered. Try again later; if it keeps failing, tell the administrator "
                                "of this service."))
        << response.body;
    const auto lines = sink->lines();
    // One fault has to give one line. Logging it again further up would make a single failure look
    // like several.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.step), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("attempt to write a readonly database"), std::string::npos) << lines[0];
  }
  // Only the two accounts made at the start are there; the failed sign-up left no row.
  EXPECT_EQ(query_int("SELECT count(*) FROM accounts"), 2);
}

// SQLite calls a write to a file it cannot find again by its path "attempt
// to write a readonly database"; the log says what is at the path instead of
// leaving the operator to look for a wrong owner or mode. A file deleted, or
// another put in its place, is gone: reads fail too, from the first one on; a
// folder that may not be searched is named by the system's reason, with no
// word of a backup to restore, and the same service saves again once the
// folder is searchable.
TEST_F(SignIn, ADatabaseFileOutOfReachIsLoggedForWhatIsAtItsPath) {
  const auto user = make_user("user@example.com");
  const auto file = dir_.path() / "state.db";
  // The text stops before the descriptor number, which the test does not know. On Linux an open
  // file stays reachable under /proc after its name is gone, which is why the message can offer a
  // copy of it.
  const std::string gone = fmt::format(
      "the SQLite database {0} is gone: it was deleted or replaced while the service runs, so nothing can be read or "
      "saved until a restart, and the restart closes the file the service still holds; before restarting, save that "
      "file, which holds every write answered as saved: `cp /proc/{1}/fd/",
      file.string(), ::getpid());
  const std::string unreachable = fmt::format(
      "the SQLite database {} cannot be reached by its path: Permission denied; nothing can be saved until it can, "
      "and the service goes on by itself once it reaches the file",
      file.string());
  // A rename puts the new file at the path in one step. The service keeps its descriptor to the
  // old file, so the path then leads to a database it does not have open.
  const auto replace = [&] {
    const auto other = dir_.path() / "other.db";
    SQLite::Database(other.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t (x)");
    std::filesystem::rename(other, file);
  };
  // Holds the folder closed while it has a value. It lives outside the loop so that the folder
  // stays closed after take() returns, until the reset below opens it again.
  std::optional<testing::UnsearchableDir> unsearchable;
  struct Way {
    const char* name;
    std::function<void()> take;
    // The text the log has to hold for this way; several ways may share one.
    std::string line;
    bool passes;  // the same service saves again once the file is in reach
  } ways[] = {
      // The last ways leave no file the service could reach again.
      {"folder mode 000", [&] { unsearchable.emplace(dir_.path()); }, unreachable, true},
      {"deleted", [&] { ASSERT_TRUE(std::filesystem::remove(file)); }, gone, false},
      {"replaced by another file", replace, gone, false},
  };
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=error"), log::Format::Plain, sink);
  int signups = 0;
  for (auto& way : ways) {
    SCOPED_TRACE(way.name);
    // A new address for each way, so a sign-up cannot be refused because an earlier round stored
    // the same one.
    const std::string email = fmt::format("new{}@example.com", signups++);
    // The expected step of the second form depends on the way. With the folder closed, reads still
    // work through the open file and the first failure is the write that stages the secret. Once
    // the file is gone, the read of the session's account already fails.
    const StoringForm cases[] = {
        {"sign-up", signup,
         form({{"email", email}, {"password", kPassword}, {"password_confirm", kPassword}}), std::nullopt,
         "creating account"},
        {"second-factor set-up", totp_enrol_form, "", signed_in(user),
         way.passes ? "staging TOTP secret" : "loading session account"},
    };
    // The table above is filled first, while this way of losing the file has not yet been applied.
    way.take();
    // A text in refusal() means the folder could not be made unsearchable here, so the checks
    // below would prove nothing. The way is reported as failed, the folder is opened again and the
    // loop goes on with the others.
    if (unsearchable && unsearchable->refusal()) {
      ADD_FAILURE() << *unsearchable->refusal();
      unsearchable.reset();
      continue;
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      sink->clear();
      auto request = c.body.empty() ? get(c.cookie) : post(c.body, c.cookie);
      EXPECT_EQ(c.handler(state(), request).status, 500u);
      const auto lines = sink->lines();
      // One line is expected even though two things went wrong at once, the failed step and the
      // missing file: both have to stand in the same line.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.step), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(way.line), std::string::npos) << lines[0];
      // Compares two yes-or-no answers: the word may be missing exactly when the file can come
      // back. Telling an operator to restore a backup would be harmful advice when only the
      // folder's mode is wrong.
      EXPECT_EQ(lines[0].find("backup") == std::string::npos, way.passes) << lines[0];
      // SQLite's own words only where SQLite refused the write.
      EXPECT_EQ(lines[0].find("attempt to write a readonly database") != std::string::npos, way.passes) << lines[0];
    }
    // Opens the folder again before the retry. For the ways that never closed it this does
    // nothing.
    unsearchable.reset();
    if (!way.passes) continue;
    // The same service object is used again, with no restart, and the same forms have to succeed
    // now.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto request = c.body.empty() ? get(c.cookie) : post(c.body, c.cookie);
      EXPECT_LT(c.handler(state(), request).status, 500u);
    }
    // Exactly one row shows that the retry was stored and that the failed try before it had left
    // nothing behind.
    EXPECT_EQ(query_int(fmt::format("SELECT count(*) FROM accounts WHERE email = '{}'", email)), 1);
  }
}

// The typed address differs from the configured one by a blank and by its case, so it has to be
// normalised before the comparison. An account that merely resembles it stays an ordinary one.
TEST_F(SignIn, OnlyTheConfiguredAddressBecomesAdministratorAtSignup) {
  const auto existing = make_user("admin2@example.com");
  auto request = post(form({{"email", " ADMIN@example.com"}, {"password", kPassword}, {"password_confirm", kPassword}}));
  ASSERT_EQ(signup(state(), request).status, 302u);
  EXPECT_TRUE((*db::get_account_by_email(pool(), kAdminEmail))->is_admin);
  EXPECT_FALSE((*db::get_account_by_id(pool(), existing))->is_admin);
}

TEST_F(SignIn, RefusedSignInsShareOneSentence) {
  const auto banned = make_user("banned@example.com");
  // Banned through the database, while the password stays right: the row below that uses it is
  // refused for the status alone.
  ASSERT_TRUE(db::set_account_status(pool(), banned, "banned"));
  make_user("user@example.com");
  struct Case {
    const char* email;
    const char* password;
  } cases[] = {{"nobody@example.com", kPassword}, {"user@example.com", "wrong password!"},
               {"banned@example.com", kPassword}, {"user@example.com", " correct horse battery"}};
  // Goes with the table above by position, so a row added to one needs its event in the other. The
  // page gives the same answer in each case, and only the log tells the causes apart.
  const char* events[] = {"sign-in refused: no such account", "sign-in refused: wrong password",
                          "sign-in refused: account is not active", "sign-in refused: wrong password"};
  auto sink = std::make_shared<log::MemorySink>();
  // Narrowed to one log target, so exactly one line is left for each request.
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web::accounts=info"), log::Format::Plain, sink);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.email);
    sink->clear();
    auto request = post(form({{"email", c.email}, {"password", c.password}}));
    auto response = login(state(), request);
    EXPECT_EQ(response.status, 401u);
    EXPECT_TRUE(shows(response, "Incorrect email or password."));
    EXPECT_FALSE(response.headers.get("set-cookie"));
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_NE(sink->lines()[0].find(events[i]), std::string::npos) << sink->lines()[0];
    // The typed password must not reach the log either, even when it was the right one of a banned
    // account.
    EXPECT_EQ(sink->lines()[0].find(c.password), std::string::npos);
  }
}

TEST_F(SignIn, RefusedSignInsKeepTheTypedAddressAndNeverThePassword) {
  make_user("user@example.com");
  ASSERT_TRUE(db::set_account_status(pool(), make_user("banned@example.com"), "banned"));
  make_user("locked@example.com");
  // Uses up all ten guesses for this address, each still answered 401, so that its row in the
  // table below meets the lock and not a password check.
  for (int i = 0; i < 10; ++i) {
    auto request = post(form({{"email", "locked@example.com"}, {"password", "wrong password!"}}));
    ASSERT_EQ(login(state(), request).status, 401u);
  }
  // 14 characters and 1024 more make 1038 bytes, over the limit of 1024, so this is refused for
  // its length before it counts as a guess.
  const std::string overlong = "long password " + std::string(1024, 'p');
  struct Case {
    std::string email, password;
    unsigned status;
    // Already escaped where the page has to escape it. The row with blanks and capitals expects
    // them unchanged: the lookup normalises the address, the page does not.
    std::string shown;  // the email field as the page fills it
  } cases[] = {
      {"Nobody@Example.com", "a guessed password", 401, "Nobody@Example.com"},
      {" User@Example.COM ", "wrong password!", 401, " User@Example.COM "},
      {"banned@example.com", kPassword, 401, "banned@example.com"},
      {"user@example.com", overlong, 400, "user@example.com"},
      {"locked@example.com", kPassword, 429, "locked@example.com"},
      {"o'hara&<co>\"@example.com", "a guessed password", 401, "o&#x27;hara&amp;&lt;co&gt;&quot;@example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    auto request = post(form({{"email", c.email}, {"password", c.password}}));
    auto response = login(state(), request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(shows(response, "<p class=\"error\">")) << response.body;
    EXPECT_TRUE(shows(response, "name=\"email\" value=\"" + c.shown + "\"")) << response.body;
    // Looks for the password anywhere in the page, not just in its own field.
    EXPECT_FALSE(shows(response, c.password));
    // The attributes follow each other with no value between them, so the field for the password
    // comes back empty.
    EXPECT_TRUE(shows(response, "<input type=\"password\" name=\"password\" autocomplete"));
  }
  // A fresh form has an empty address.
  EXPECT_TRUE(shows(login_page(200, ""), "name=\"email\" value=\"\""));
}

// A refused password for an unknown address costs what one for a real account
// costs, whether it is checked (401) or the address is locked (429): the
// median of 20 tries each, taken in turns so that the load on the machine
// weighs on both alike.
TEST_F(SignIn, ARefusedPasswordTakesAsLongWhetherTheAccountExists) {
  make_user("user@example.com");
  // Builds the request before the clock starts, so only the handler is measured. The duration
  // comes from the real steady clock, while the guess limit follows clock_, which the test moves
  // by hand.
  auto time_sign_in = [&](const std::string& email, unsigned status) {
    auto request = post(form({{"email", email}, {"password", "wrong password!"}}));
    const auto start = std::chrono::steady_clock::now();
    auto response = login(state(), request);
    const auto taken = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.status, status);
    return std::chrono::duration<double, std::milli>(taken).count();
  };
  // Takes the list by value so that sorting leaves the caller's order alone. It averages the two
  // middle values, at index 9 and 10 of 20, and so needs an even number of at least two.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  struct Case {
    const char* name;
    unsigned status;
  } cases[] = {{"a wrong password", 401}, {"a locked address", 429}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool locked = c.status == 429;
    // Ends the windows left by the round before, so both addresses start this one without a count.
    clock_.advance(std::chrono::seconds(kAttemptWindow));
    // Runs only for the locked case: ten wrong guesses for each address bring both to the point
    // where the next answer is 429.
    for (int i = 0; locked && i < kMaxPasswordAttempts; ++i) {
      time_sign_in("user@example.com", 401);
      time_sign_in("nobody@example.com", 401);
    }
    std::vector<double> real, unknown;
    for (int i = 0; i < 20; ++i) {
      // Twenty guesses would lock the address: each a window of its own.
      if (!locked) clock_.advance(std::chrono::seconds(kAttemptWindow));
      real.push_back(time_sign_in("user@example.com", c.status));
      // When nothing is locked, each try uses an address not seen before. In the locked case it
      // has to be the one that was locked above.
      unknown.push_back(time_sign_in(locked ? "nobody@example.com" : fmt::format("nobody{}@example.com", i), c.status));
    }
    const double real_ms = median(real), unknown_ms = median(unknown);
    EXPECT_LE(unknown_ms, 2 * real_ms) << unknown_ms << " ms against " << real_ms << " ms";
    // This is the bound that catches a shortcut: password hashing is slow by design, so an answer
    // that skips it for an unknown address falls far below half the time. The factor of two on
    // both sides leaves room for noise.
    EXPECT_GE(unknown_ms, real_ms / 2) << unknown_ms << " ms against " << real_ms << " ms";
  }
}

// Wrong passwords lock an address the same way whether an account has it:
// the eleventh answer is the same page but for the address shown back, and
// while it lasts the account's own password is refused too.
TEST_F(SignIn, AnAddressWithoutAnAccountLocksAlike) {
  auto service = http::build_router(state_, http::Router{}, http::Router{});
  make_user("me@example.com");
  auto sign_in = [&](const std::string& email, const std::string& password) {
    auto request = post(form({{"email", email}, {"password", password}}));
    // The router picks the handler by the path, so the request has to name the page it posts to.
    request.target = request.path = "/login";
    return service(request);
  };
  struct Case {
    const char* name;
    std::string email;
  } cases[] = {{"an account", "me@example.com"}, {"no account", "nobody@example.com"}};
  std::vector<std::string> eleventh;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tenth wrong password is still answered 401; the lock shows from the eleventh try on.
    for (int i = 0; i < kMaxPasswordAttempts; ++i) ASSERT_EQ(sign_in(c.email, "wrong password!").status, 401u);
    auto locked = sign_in(c.email, "wrong password!");
    EXPECT_EQ(locked.status, 429u);
    EXPECT_TRUE(shows(locked, "Too many wrong passwords for this account. Wait 15 minutes, then sign in again."))
        << locked.body;
    std::string page = locked.body;
    // Replaces the address wherever it occurs, so that the two pages can be compared as a whole.
    // Searching from the start again ends, because the placeholder does not contain the address.
    for (auto at = page.find(c.email); at != std::string::npos; at = page.find(c.email))
      page.replace(at, c.email.size(), "{email}");
    eleventh.push_back(page);
    // The right password for the account that exists, and the same text for the address that has
    // none. Both have to be refused alike, or the lock would tell which address is in use.
    auto right = sign_in(c.email, kPassword);
    EXPECT_EQ(right.status, 429u);
    EXPECT_FALSE(right.headers.get("set-cookie"));
  }
  // Any difference left between the pages would reveal whether the address has an account.
  EXPECT_EQ(eleventh[0], eleventh[1]);
}

// An address longer than any account may have is refused at both forms
// without being shown back, so that the page stays small whatever was typed.
TEST_F(SignIn, AnOverlongAddressIsRefusedAndNotShownBack) {
  auto service = http::build_router(state_, http::Router{}, http::Router{});
  const std::string domain = "@example.com";
  struct Case {
    const char* path;
    // The total length of the address, domain included. 3 << 20 is 3145728 bytes, against a page
    // that has to stay under 65536. At exactly the limit, sign-in comes before sign-up because
    // both rows use the same address: it has no account yet, hence 401.
    std::size_t bytes;
    unsigned status;
  } cases[] = {{"/login", 3 << 20, 400}, {"/signup", 3 << 20, 400}, {"/login", kMaxEmailBytes + 1, 400},
               {"/signup", kMaxEmailBytes + 1, 400}, {"/login", kMaxEmailBytes, 401},
               {"/signup", kMaxEmailBytes, 302}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.path, c.bytes));
    const std::string email = std::string(c.bytes - domain.size(), 'a') + domain;
    // The same body goes to both forms; sign-in accepts the extra confirmation field and ignores
    // it.
    auto request = post(form({{"email", email}, {"password", kPassword}, {"password_confirm", kPassword}}));
    request.target = request.path = c.path;
    auto response = service(request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_LT(response.body.size(), 64u * 1024);
    const bool refused = c.status == 400;
    // Checked in both directions: the sentence has to appear for the refused lengths and must not
    // appear at the limit itself.
    EXPECT_EQ(shows(response, "Your email address must be at most 254 bytes long."), refused) << response.body;
    // An accepted sign-up is a redirect without a form, so there is no field to look at.
    if (c.status != 302) {
      EXPECT_TRUE(shows(response, "name=\"email\" value=\"" + (refused ? "" : email) + "\""));
    }
  }
}

TEST_F(SignIn, OverlongPasswordsAreRefusedBeforeAnyHashOrGuess) {
  make_user("me@example.com");
  auto sink = std::make_shared<log::MemorySink>();
  // Each password that is checked leaves a line at this level, so an empty log shows that none
  // was.
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web::accounts=info"), log::Format::Plain, sink);
  const std::string password_1025(1025, 'p');
  struct Case {
    std::string email, password;
  } cases[] = {
      {"me@example.com", password_1025},
      {"nobody@example.com", password_1025},  // the same answer whether the account exists
      {"me@example.com", std::string(3 << 20, 'p')},
  };
  // More than the ten guesses that would lock the account, had any been taken.
  for (int round = 0; round < 4; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.email);
      auto request = post(form({{"email", c.email}, {"password", c.password}}));
      auto response = login(state(), request);
      EXPECT_EQ(response.status, 400u);
      EXPECT_TRUE(shows(response, "Your password must be at most 1024 bytes long.")) << response.body;
      EXPECT_FALSE(response.headers.get("set-cookie"));
    }
  }
  // The message is built only when the check fails, and then the log has at least one line, so
  // front() is not called on an empty list.
  EXPECT_TRUE(sink->lines().empty()) << sink->lines().front();
  // The bound is inclusive: 1024 bytes are checked as a guess.
  auto longest = post(form({{"email", "me@example.com"}, {"password", std::string(1024, 'p')}}));
  // Answered as a wrong password and not as too long, which places the limit between 1024 and 1025
  // bytes.
  EXPECT_EQ(login(state(), longest).status, 401u);
  auto right = post(form({{"email", "me@example.com"}, {"password", kPassword}}));
  EXPECT_EQ(location(login(state(), right)), "/account");
}

// Shows what the password step leaves in the cookie. An account without a factor is signed in and
// its return path is used up by the redirect. An enrolled one is only pending and keeps the path
// for the code step.
TEST_F(SignIn, SignInShapesAndTargets) {
  const auto plain = make_user("plain@example.com");
  const auto enrolled = make_user("totp@example.com");
  // The text is not a real sealed secret. That is enough here because the password step only asks
  // whether a factor is enrolled and does not open it.
  ASSERT_TRUE(db::set_totp_secret(pool(), enrolled, "sealed"));
  ASSERT_TRUE(db::complete_totp_enrolment(pool(), enrolled, 1));
  struct Case {
    const char* email;
    std::optional<std::string> return_to;
    // A path that begins with two slashes is read by browsers as another host. Such a return path
    // is dropped for /account, so that signing in cannot send the browser to another site.
    std::string target;
    bool signed_in;
  } cases[] = {
      {"plain@example.com", std::nullopt, "/account", true},
      {"plain@example.com", "/authorize?client_id=a", "/authorize?client_id=a", true},
      {"plain@example.com", "//evil.example.com/x", "/account", true},
      {"totp@example.com", "/authorize?client_id=a", "/totp/verify", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    session::BrowserSession before;
    before.return_to = c.return_to;
    auto request = post(form({{"email", c.email}, {"password", kPassword}}), seal(before));
    auto response = login(state(), request);
    ASSERT_EQ(response.status, 302u);
    EXPECT_EQ(location(response), c.target);
    auto session = open(set_cookie(response).value_or(""));
    if (c.signed_in) {
      EXPECT_EQ(session.account_id, plain);
      EXPECT_FALSE(session.pending_account_id);
      EXPECT_FALSE(session.return_to);
    } else {
      // The password alone does not sign in: only the pending account is held.
      EXPECT_FALSE(session.account_id);
      EXPECT_EQ(session.pending_account_id, enrolled);
      EXPECT_EQ(session.return_to, c.return_to);
    }
  }
}

// Counts per account: nine wrong, one right that clears the count, then ten more wrong. Without
// the clearing, the second wrong try of the later run would already be refused with 429.
TEST_F(SignIn, TenWrongPasswordsLockPasswordSignInForTheWindow) {
  const auto id = make_user("me@example.com");
  make_user("other@example.com");
  auto sign_in = [&](const char* email, const std::string& password) {
    auto request = post(form({{"email", email}, {"password", password}}));
    return login(state(), request);
  };
  constexpr const char* kLocked = "Too many wrong passwords for this account. Wait 15 minutes, then sign in again.";

  // A right password starts the count again.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sign_in("me@example.com", "wrong password!").status, 401u);
  EXPECT_EQ(sign_in("me@example.com", kPassword).status, 302u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sign_in("me@example.com", "wrong password!").status, 401u);

  // The right password is refused too. If it were let through, a guesser could go on during the
  // lock and notice the hit.
  auto refused = sign_in("me@example.com", kPassword);
  EXPECT_EQ(refused.status, 429u);
  EXPECT_TRUE(shows(refused, kLocked)) << refused.body;
  EXPECT_FALSE(refused.headers.get("set-cookie"));
  // Another account signs in meanwhile.
  EXPECT_EQ(location(sign_in("other@example.com", kPassword)), "/account");

  // The clock has not moved during the tries above, so the window began at one known instant and
  // its end can be tested to the second. The refused try one second early does not extend the
  // lock.
  clock_.advance(std::chrono::seconds(kAttemptWindow - 1));
  EXPECT_EQ(sign_in("me@example.com", kPassword).status, 429u);
  clock_.advance(std::chrono::seconds(1));
  auto after = sign_in("me@example.com", kPassword);
  EXPECT_EQ(location(after), "/account");
  // The right password after the window signs in normally; nothing has to be reset by hand.
  EXPECT_EQ(open(set_cookie(after).value_or("")).account_id, id);
}

// A flood of fresh addresses within the window, as many as the table holds,
// pushes out each other and not the address guessed at most: it keeps its count.
TEST_F(SignIn, AFloodOfFreshAddressesLeavesAGuessedAddressItsCount) {
  auto service = http::build_router(state_, http::Router{}, http::Router{});
  make_user("victim@example.com");
  auto sign_in = [&](const std::string& password) {
    auto request = post(form({{"email", "victim@example.com"}, {"password", password}}));
    request.target = request.path = "/login";
    return service(request).status;
  };
  // Stops at nine, one short of the limit, so the next wrong try shows whether the count survived.
  for (int i = 0; i < kMaxPasswordAttempts - 1; ++i) ASSERT_EQ(sign_in("wrong password!"), 401u);
  // Straight into the table the route uses: a hash for each would take minutes.
  const std::int64_t now = db::now_unix(state().pool);
  // Each address is given a single try. Together they are as many as the table can hold, so some
  // entries have to make room.
  for (std::int64_t address = 0; address < static_cast<std::int64_t>(kPasswordAddressCapacity); ++address)
    ASSERT_TRUE(state().password_attempts->try_attempt(address, now));
  EXPECT_EQ(sign_in("wrong password!"), 401u);
  // The wrong try before this was the tenth only if the nine earlier ones were still counted. Had
  // the flood pushed the address out, it would have been the first and this right password would
  // sign in.
  EXPECT_EQ(sign_in(kPassword), 429u);
}

// The guess has to be counted before the slow hash begins. If it were counted afterwards, all
// sixteen threads could pass the limit while the first hash was still running.
TEST_F(SignIn, ConcurrentWrongPasswordsAreCheckedAtMostTenTimes) {
  make_user("me@example.com");
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web::accounts=info"), log::Format::Plain, sink);
  // Atomic because the threads add to them at the same time. They are read after the joins, when
  // no thread is left.
  std::atomic<int> wrong{0}, locked{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      auto request = post(form({{"email", "me@example.com"}, {"password", "wrong password!"}}));
      auto status = login(state(), request).status;
      EXPECT_TRUE(status == 401 || status == 429) << status;
      (status == 401 ? wrong : locked)++;
    });
  for (auto& t : threads) t.join();
  std::size_t checked = 0;
  for (const auto& line : sink->lines()) checked += line.find("sign-in refused: wrong password") != std::string::npos;
  // The log counts the checks on its own, independently of the answers: a password checked but
  // answered 429 would show up here.
  EXPECT_EQ(checked, 10u);
  EXPECT_EQ(wrong.load(), 10);
  // Exact, unlike the similar test for second-factor codes, because the tenth wrong password still
  // answers 401. Ten of sixteen threads get that and the other six meet the lock.
  EXPECT_EQ(locked.load(), 6);
}

TEST_F(SignIn, PagesLogoutAndFormDecoding) {
  const auto id = make_user("me@example.com");
  auto anonymous = get();
  EXPECT_EQ(login_form(state(), anonymous).status, 200u);
  auto mine = get(signed_in(id));
  // The sign-in page shows the account to a browser that is already signed in, and asks for no
  // password again.
  auto account = login_form(state(), mine);
  EXPECT_EQ(account.status, 200u);
  EXPECT_TRUE(shows(account, "You are signed in as"));
  auto signup_page_response = signup_form(state(), mine);
  EXPECT_EQ(signup_page_response.status, 200u);
  EXPECT_TRUE(shows(signup_page_response, "At least 12 characters."));

  // Logging out works without a session as well, and clears the cookie all the same.
  auto bare = post("");
  auto out = logout(state(), bare);
  EXPECT_EQ(out.status, 302u);
  EXPECT_EQ(location(out), "/login");
  EXPECT_TRUE(clears_cookie(out));

  struct Case {
    // The first body lacks the password and the second gives the address twice; both are refused
    // as a whole, so no handler has to choose between two values. The third is complete, and only
    // its content type is wrong.
    std::string body;
    bool form_type;
    unsigned status;
    std::string starts;
  } cases[] = {
      {"email=a%40b.c", true, 422, "Failed to deserialize form body"},
      {"email=a%40b.c&password=x&email=b%40c.d", true, 422, "Failed to deserialize form body"},
      {"email=a%40b.c&password=x", false, 415, "Form requests must have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto request = post(c.body);
    // post() marks its body as a form, so the header has to be replaced here.
    if (!c.form_type) request.headers.set("Content-Type", "application/json");
    auto response = login(state(), request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(response.body.starts_with(c.starts)) << response.body;
  }
}

}  // namespace
}  // namespace orvane::web::pages

namespace orvane::web::pages {
namespace {

// The pages that show a secret or are only for a signed-in (or signing-in)
// browser; the anonymous forms keep their caching as it was.
TEST_F(SignIn, NoCacheKeepsTheSignedInPages) {
  // This time the instance pages are mounted as well, since one of the rows opens them through the
  // router.
  auto service = http::build_router(state_, http::Router{}, instance::routes(state_));
  const auto admin = make_user(kAdminEmail, true);
  const auto fresh = make_user("fresh@example.com");
  const auto enrolled = make_user("totp@example.com");
  // A placeholder for the sealed secret: the pages opened for this account make new secrets or
  // codes and do not need to read the old one.
  ASSERT_TRUE(db::set_totp_secret(pool(), enrolled, "sealed"));
  ASSERT_TRUE(db::complete_totp_enrolment(pool(), enrolled, 1));
  // Issued at the time the service itself reads, since a pending sign-in of another age could
  // count as expired and be sent back to the sign-in page.
  const auto pending = seal(accounts::pending_shape(state(), **db::get_account_by_id(pool(), enrolled), std::nullopt,
                                                    db::now_unix(pool())));
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string> cookie;
    // A piece of text that occurs only if the intended page came back. A redirect or a refusal
    // could carry the same headers and would otherwise pass.
    std::string shows;
    // Whether caches may keep the page. /login appears with both values: it is the signed-in
    // content, and not the path, that decides.
    bool stored;
  } cases[] = {
      {"GET", "/totp/enrol", signed_in(fresh), "otpauth://totp/", false},
      {"POST", "/totp/re-enrol", signed_in(enrolled), "otpauth://totp/", false},
      {"POST", "/account/recovery-codes", signed_in(enrolled), "<li><code>", false},
      {"GET", "/account", signed_in(fresh), "You are signed in as", false},
      {"GET", "/login", signed_in(fresh), "You are signed in as", false},
      {"POST", "/account/password", signed_in(fresh), "Your current password is incorrect.", false},
      {"GET", "/admin", signed_in(admin), "fresh@example.com", false},
      {"GET", "/instance", signed_in(fresh), "Your YouTrack instance", false},
      {"GET", "/totp/verify", pending, "name=\"code\"", false},
      {"GET", "/login", std::nullopt, "name=\"password\"", true},
      {"GET", "/signup", std::nullopt, "name=\"password_confirm\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // Compared as text, since the field is a plain pointer. The POST rows share one body meant for
    // the password page, with a wrong current password so that nothing is changed; the other pages
    // take no notice of it.
    auto request = c.method == std::string("GET")
                       ? get(c.cookie)
                       : post(form({{"current_password", "wrong password!"}, {"new_password", "x"},
                                    {"new_password_confirm", "x"}}),
                              c.cookie);
    request.target = request.path = c.path;
    auto response = service(request);
    EXPECT_LT(response.status, 500u);
    EXPECT_TRUE(shows(response, c.shows)) << response.body;
    // The pages open to anyone must carry no such header at all, so its absence is checked as
    // well.
    EXPECT_EQ(response.headers.get("cache-control").has_value(), !c.stored);
    if (!c.stored) {
      EXPECT_EQ(response.headers.get("cache-control"), "no-store");
      EXPECT_EQ(response.headers.get("pragma"), "no-cache");
    }
  }
}

// Sends requests without a cookie and with empty bodies, so the status shows how far each got: 302
// to a sign-in page, 403 for the administrator's pages, 405 for a wrong method and 422 for a form
// with its fields missing.
TEST_F(SignIn, TheServiceRoutesThePages) {
  auto service = http::build_router(state_, http::Router{}, http::Router{});
  // Only the forms that check or make a password hash run on the hashing
  // lane, or hash there first (a sign-up).
  struct Case {
    const char* method;
    const char* path;
    unsigned status;
    // Set only where a password is hashed. The code form is left out, so slow hashes do not hold
    // up the second step.
    bool hashing = false;
  } cases[] = {{"GET", "/signup", 200},  {"GET", "/login", 200},         {"POST", "/logout", 302},
               {"GET", "/account", 302}, {"GET", "/totp/verify", 302},   {"GET", "/admin", 403},
               {"GET", "/admin/accounts", 403}, {"GET", "/logout", 405},
               {"POST", "/signup", 422, true},  {"POST", "/login", 422, true},
               {"POST", "/account/password", 422, true}, {"POST", "/account/delete", 422, true},
               {"POST", "/totp/verify", 422}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto request = c.method == std::string("GET") ? get() : post("");
    request.target = request.path = c.path;
    // Asks for the decision alone, without running the handler; the request is then really sent
    // for its status.
    const http::Routed route = service.route(request);
    // Either way of reaching the hashing lane counts: the whole handler may run there, or only the
    // hash that comes before it.
    EXPECT_EQ(route.lane == http::Lane::hashing || route.hash_first, c.hashing);
    EXPECT_EQ(service(request).status, c.status);
  }
}

}  // namespace
}  // namespace orvane::web::pages
