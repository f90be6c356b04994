/*
 * Renders the account page and handles the two forms posted from it, a password change and an
 * account deletion. Both handlers read the form, then resolve the session to an account, then
 * check the current password against its stored hash, and write only after that. Refusals and a
 * successful change come back through render_account; a deletion ends in a redirect, since there
 * is no account left to show.
 */
#include "web/http/pages/account_page.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/secret.h"
#include "base/text.h"
#include "web/http/accounts.h"
#include "web/http/pages/credentials.h"
#include "web/http/pages/form.h"
#include "web/http/responses.h"
#include "web/http/templates.h"
#include "web/password.h"

namespace orvane::web::pages {

// Email, administrator flag and second factor come from the caller's copy of the account; the
// recovery code count and the connection are queried anew.
http::Response render_account(const AppState& state, const db::Account& account, std::string_view notice,
                              std::string_view error, unsigned status) {
  auto unused = db::count_unused_recovery_codes(state.pool, account.id);
  if (!unused) return accounts::internal_error("counting recovery codes", unused.error());
  // Tested before the pointer is used, here and for settings_path below.
  if (!state.upstream) return accounts::internal_error("checking upstream connection", Error("no upstream directory"));
  auto connected = state.upstream->is_connected(state.pool, account.id);
  if (!connected) return accounts::internal_error("checking upstream connection", connected.error());
  return templates::render(status, templates::AccountTemplate{
                                       .email = account.email,
                                       .settings_path = state.upstream->settings_path(),
                                       .notice = std::string(notice),
                                       .error = std::string(error),
                                       .unused_recovery_codes = *unused,
                                       .min_password_length = kMinPasswordLength,
                                       .is_admin = account.is_admin,
                                       .totp_enrolled = account.totp_enrolled_at.has_value(),
                                       .connected = *connected,
                                   });
}

http::Response account_page(const AppState& state, http::Request& request) {
  auto account = accounts::signed_in_account(state, request.headers);
  // The error is already a complete response, so it is sent as it stands.
  if (!account) return std::move(account.error());
  return render_account(state, *account, "", "", 200);
}

http::Response change_password(const AppState& state, http::Request& request) {
  // All three are required, so a missing one ends here; one sent empty goes on to the checks
  // below.
  auto form = read_form(request, {{"current_password"}, {"new_password"}, {"new_password_confirm"}});
  if (!form) return std::move(form.error());
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  auto refuse = [&](std::string_view sentence) { return render_account(state, *account, "", sentence, 400); };
  // No password of ours is longer, so a longer one is refused before it can hold a hashing thread.
  if ((*form)["current_password"].size() > kMaxPasswordBytes) return refuse("Your current password is incorrect.");
  // Checked before the new password's rules, so nothing is said about those until the current
  // password is right.
  if (!password::verify_password(Secret((*form)["current_password"]), account->password_hash)) {
    log::info(accounts::kLogTarget, "password change refused: wrong current password", {{"account_id", account->id}});
    return refuse("Your current password is incorrect.");
  }
  const Secret new_password((*form)["new_password"]);
  // The minimum counts code points and the maximum bytes: 12 characters of four bytes pass both as
  // 48 bytes, while 300 of them make 1200 bytes and exceed the 1024.
  if (text::code_point_count(new_password.expose()) < kMinPasswordLength)
    return refuse(fmt::format("Your new password must be at least {} characters.", kMinPasswordLength));
  if (new_password.expose().size() > kMaxPasswordBytes)
    return refuse(fmt::format("Your new password must be at most {} bytes long.", kMaxPasswordBytes));
  // Compared byte for byte, with no trimming or normalising.
  if (new_password.expose() != (*form)["new_password_confirm"]) return refuse("The two new passwords do not match.");
  auto hash = password::hash_password(new_password);
  if (!hash) return accounts::internal_error("hashing new password", hash.error());
  if (auto stored = db::update_password(state.pool, account->id, *hash); !stored)
    return accounts::internal_error("updating password", stored.error());
  log::info(accounts::kLogTarget, "password changed", {{"account_id", account->id}});
  return render_account(state, *account, "Your password has been changed.", "", 200);
}

http::Response delete_account(const AppState& state, http::Request& request) {
  auto form = read_form(request, {{"password"}});
  if (!form) return std::move(form.error());
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  // The length test comes first, so an overlong password never reaches the hash.
  if ((*form)["password"].size() > kMaxPasswordBytes ||
      !password::verify_password(Secret((*form)["password"]), account->password_hash)) {
    log::info(accounts::kLogTarget, "account deletion refused: wrong password", {{"account_id", account->id}});
    return render_account(state, *account, "", "Enter your current password to delete your account.", 400);
  }
  // Only a failure stops here; an account already gone still ends in the redirect.
  if (auto deleted = db::delete_account(state.pool, account->id); !deleted)
    return accounts::internal_error("deleting account", deleted.error());
  // After the deletion, so a failed one leaves the sessions running.
  state.mcp_sessions->end(account->id);
  log::info(accounts::kLogTarget, "account deleted", {{"account_id", account->id}});
  return oauth::redirect_clearing_cookie("/login");
}

}  // namespace orvane::web::pages
