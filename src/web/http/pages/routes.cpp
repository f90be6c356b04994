/*
 * Ties the paths of the account, second-factor and administration pages to their handlers in one
 * call on the router it is given. A path answers only to the methods listed for it, so a form
 * shown by GET and submitted by POST takes two entries. Handlers get the shared state with each
 * entry, and an entry without a lane argument uses the router's default.
 */
#include "web/http/pages/routes.h"

#include "web/http/pages/account_page.h"
#include "web/http/pages/admin.h"
#include "web/http/pages/second_factor.h"
#include "web/http/pages/sign_in.h"

namespace orvane::web::pages {

// The forms that check or make a password hash run on the hashing lane; a
// sign-up only hashes there, and waits for its account's write on the
// worker pool.
void register_page_routes(http::Router& router, const SharedState& state) {
  router.route("GET", "/signup", state, signup_form);
  router.route_hashing_first("POST", "/signup", state, hash_signup_password, signup);
  router.route("GET", "/login", state, login_form);
  router.route("POST", "/login", state, login, http::Lane::hashing);
  router.route("POST", "/logout", state, logout);
  router.route("GET", "/totp/enrol", state, totp_enrol_form);
  router.route("POST", "/totp/enrol", state, totp_enrol);
  // POST only, with no page of its own: the handler stages a new secret on every call, which
  // following a link must not do.
  router.route("POST", "/totp/re-enrol", state, totp_reenrol);
  router.route("GET", "/totp/verify", state, totp_verify_form);
  // Stays off the hashing lane because codes are checked by TOTP or one SHA-256, never by a
  // password hash.
  router.route("POST", "/totp/verify", state, totp_verify);
  router.route("POST", "/account/recovery-codes", state, regenerate_recovery_codes);
  router.route("GET", "/account", state, account_page);
  router.route("POST", "/account/password", state, change_password, http::Lane::hashing);
  router.route("POST", "/account/delete", state, delete_account, http::Lane::hashing);
  router.route("GET", "/admin", state, admin::dashboard);
  router.route("GET", "/admin/accounts", state, admin::dashboard);
  router.route("POST", "/admin/accounts/ban", state, admin::account_ban);
  router.route("POST", "/admin/accounts/unban", state, admin::account_unban);
  router.route("POST", "/admin/accounts/force-logout", state, admin::account_force_logout);
  router.route("POST", "/admin/accounts/reset-totp", state, admin::account_reset_totp);
  router.route("POST", "/admin/accounts/delete", state, admin::account_delete);
  router.route("POST", "/admin/settings", state, admin::settings_set);
}

}  // namespace orvane::web::pages
