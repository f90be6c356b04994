#include "web/http/pages/sign_in.h"

#include <expected>

#include <fmt/format.h>

#include "base/log.h"
#include "base/secret.h"
#include "base/text.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/http/accounts.h"
#include "web/http/pages/account_page.h"
#include "web/http/pages/form.h"
#include "web/http/responses.h"
#include "web/http/templates.h"
#include "web/password.h"

namespace orvane::web::pages {
namespace {

constexpr std::string_view kWrongCredentials = "Incorrect email or password.";
// Also for an address without an account, which must answer alike.
constexpr std::string_view kPasswordsLocked =
    "Too many wrong passwords for this account. Wait 15 minutes, then sign in again.";

bool holds_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = text::next_char_end(text, i);
    if (text::trim(text.substr(i, end - i)).empty()) return true;
    i = end;
  }
  return false;
}

std::string too_long(std::string_view what, std::size_t bytes) {
  return fmt::format("Your {} must be at most {} bytes long.", what, bytes);
}

// The key of an address in the password attempts: the same for an address
// with an account and one without, so that neither a lock nor its eviction
// tells which it is.
std::int64_t attempt_key(std::string_view normalized_email) {
  return static_cast<std::int64_t>(crypto::process_short_digest(normalized_email));
}

}  // namespace

bool is_plausible_email(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  if (local.empty() || domain.empty()) return false;
  if (domain.find('@') != std::string_view::npos) return false;
  if (domain.find('.') == std::string_view::npos || domain.front() == '.' || text.back() == '.') return false;
  return !holds_white_space(text);
}

http::Response signup_page(unsigned status, std::string_view error, std::string_view email) {
  return templates::render(status, templates::SignupTemplate{.error = std::string(error),
                                                             .min_password_length = kMinPasswordLength,
                                                             .email = std::string(email)});
}

http::Response login_page(unsigned status, std::string_view error, std::string_view email) {
  return templates::render(status, templates::LoginTemplate{.error = std::string(error), .email = std::string(email)});
}

http::Response signup_form(const AppState&, http::Request&) { return signup_page(200, ""); }

namespace {

// A sign-up form that may make an account, with its address normalized.
struct SignupForm {
  Form form;
  std::string email;
};

// The sign-up form read and checked, or the page that refuses it.
std::expected<SignupForm, http::Response> checked_signup(const http::Request& request) {
  auto form = read_form(request, {{"email"}, {"password"}, {"password_confirm"}});
  if (!form) return std::unexpected(std::move(form.error()));
  // An address of any length could be typed: one too long is not shown back.
  if ((*form)["email"].size() > kMaxEmailBytes)
    return std::unexpected(signup_page(400, too_long("email address", kMaxEmailBytes)));
  std::string email = db::normalize_email((*form)["email"]);
  const std::string& password = (*form)["password"];
  // A refusal keeps the address as typed; the passwords are asked again.
  auto refuse = [&](std::string_view sentence) {
    return std::unexpected(signup_page(400, sentence, (*form)["email"]));
  };
  // Lower-casing can lengthen it.
  if (email.size() > kMaxEmailBytes) return refuse(too_long("email address", kMaxEmailBytes));
  if (!is_plausible_email(email)) return refuse("Enter a valid email address.");
  if (text::code_point_count(password) < kMinPasswordLength)
    return refuse(fmt::format("Your password must be at least {} characters.", kMinPasswordLength));
  if (password.size() > kMaxPasswordBytes) return refuse(too_long("password", kMaxPasswordBytes));
  if (password != (*form)["password_confirm"]) return refuse("The two passwords do not match.");
  return SignupForm{std::move(*form), std::move(email)};
}

}  // namespace

void hash_signup_password(const AppState&, http::Request& request) {
  // A form that would be refused, or a hash that failed, is left for the handler.
  auto signup = checked_signup(request);
  if (!signup) return;
  if (auto hash = password::hash_password(Secret(signup->form["password"]))) request.password_hash = std::move(*hash);
}

http::Response signup(const AppState& state, http::Request& request) {
  auto signup = checked_signup(request);
  if (!signup) return std::move(signup.error());
  const std::string& email = signup->email;
  const auto& admin = state.config.admin_email();
  const bool is_admin = admin && *admin == email;
  // Made on the hashing pool by hash_signup_password where the route has it.
  if (!request.password_hash) {
    auto hash = password::hash_password(Secret(signup->form["password"]));
    if (!hash) return accounts::internal_error("hashing password", hash.error());
    request.password_hash = std::move(*hash);
  }
  auto account = db::create_account(state.pool, email, *request.password_hash, is_admin);
  if (!account && !db::is_address_taken(account.error()))
    return accounts::internal_error("creating account", account.error());
  if (!account) {
    log::info(accounts::kLogTarget, "sign-up refused: the address is taken");
    return signup_page(409, "That email cannot be used. If you already have an account, sign in instead.",
                       signup->form["email"]);
  }
  log::info(accounts::kLogTarget, "local account created", {{"account_id", account->id}, {"is_admin", account->is_admin}});
  auto session = accounts::signed_in_shape(account->id, account->session_epoch, db::now_unix(state.pool));
  session.return_to = accounts::pending_return_to(state, request.headers);
  return accounts::seal_and_redirect(state, session, "/totp/enrol");
}

http::Response login_form(const AppState& state, http::Request& request) {
  auto account = accounts::current_account(state, request.headers);
  if (!account) return accounts::session_read_fault(account.error());
  if (*account) return render_account(state, **account, "", "", 200);
  return login_page(200, "");
}

http::Response login(const AppState& state, http::Request& request) {
  auto form = read_form(request, {{"email"}, {"password"}});
  if (!form) return std::move(form.error());
  // No account has an address this long; it could be of any length, so it is not shown back.
  if ((*form)["email"].size() > kMaxEmailBytes) return login_page(400, too_long("email address", kMaxEmailBytes));
  // A refused sign-in keeps the address as typed, never the password.
  auto refuse = [&](unsigned status, std::string_view sentence) {
    return login_page(status, sentence, (*form)["email"]);
  };
  // Before the account is looked up or a guess taken: no password sign-up
  // accepts can be this long, and hashing one would hold a thread.
  if ((*form)["password"].size() > kMaxPasswordBytes) return refuse(400, too_long("password", kMaxPasswordBytes));
  auto return_to = accounts::pending_return_to(state, request.headers);
  const std::string email = db::normalize_email((*form)["email"]);
  auto found = db::get_account_by_email(state.pool, email);
  if (!found) return accounts::internal_error("loading account", found.error());
  const Secret password((*form)["password"]);
  const std::int64_t now = db::now_unix(state.pool);
  AttemptLimit& attempts = *state.password_attempts;
  const std::int64_t key = attempt_key(email);
  // Taken before the hash is checked, so concurrent guesses cannot pass the
  // limit. An address without an account is counted and locked alike, and
  // each refusal costs one hash, so that neither the answer nor its time
  // tells whether the account exists.
  if (!attempts.try_attempt(key, now)) {
    password::verify_without_account(password);
    if (*found)
      log::warn(accounts::kLogTarget, "sign-in refused: too many wrong passwords", {{"account_id", (*found)->id}});
    else
      log::warn(accounts::kLogTarget, "sign-in refused: too many wrong passwords; no such account");
    return refuse(429, kPasswordsLocked);
  }
  if (!*found) {
    password::verify_without_account(password);
    log::info(accounts::kLogTarget, "sign-in refused: no such account");
    return refuse(401, kWrongCredentials);
  }
  const db::Account& account = **found;
  if (!password::verify_password(password, account.password_hash)) {
    log::info(accounts::kLogTarget, "sign-in refused: wrong password", {{"account_id", account.id}});
    return refuse(401, kWrongCredentials);
  }
  attempts.reset(key);
  if (!account.is_active()) {
    log::warn(accounts::kLogTarget, "sign-in refused: account is not active",
              {{"account_id", account.id}, {"status", account.status}});
    return refuse(401, kWrongCredentials);
  }
  if (account.totp_enrolled_at) {
    log::info(accounts::kLogTarget, "password accepted; second factor required", {{"account_id", account.id}});
    return accounts::seal_and_redirect(state, accounts::pending_shape(state, account, std::move(return_to), now),
                                       "/totp/verify");
  }
  log::info(accounts::kLogTarget, "local account signed in", {{"account_id", account.id}});
  return accounts::resume_signed_in(state, account.id, account.session_epoch, now, std::move(return_to));
}

http::Response logout(const AppState&, http::Request&) {
  log::info(accounts::kLogTarget, "browser session ended");
  return oauth::redirect_clearing_cookie("/login");
}

}  // namespace orvane::web::pages
