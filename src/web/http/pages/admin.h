// The administration pages: every account with its actions (ban and revoke,
// unban, force logout, reset the second factor, delete) and the free-form
// settings table. Only a signed-in, active administrator gets past the gate,
// which comes before the form is read. An action, and saving a setting,
// answers the list again with a sentence saying what it did; Delete first
// answers a confirmation naming the account, whose own form deletes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "web/db/accounts.h"
#include "web/http/app_state.h"
#include "web/http/message.h"
#include "web/http/templates.h"

// Its own namespace: its log target and error page are not the account pages'.
namespace orvane::web::pages::admin {

inline constexpr std::string_view kLogTarget = "orvane_web::web::admin";

// The signed-in administrator, or the 403 page to send instead.
std::expected<db::Account, http::Response> require_admin(const AppState& state, const http::Headers& headers);

// 403 "Forbidden: administrator access is required."
http::Response forbidden();
// Logs `context` with the error's own message; the 500 page.
http::Response internal_error(std::string_view context, const Error& error);
// The 400 page when `target_id` is the administrator's own account.
std::optional<http::Response> reject_self_action(const db::Account& admin, std::int64_t target_id,
                                                 std::string_view verb);
// The UTC date "YYYY-MM-DD" of a unix time; 1970-01-01 outside years -9999 to 9999.
std::string format_date(std::int64_t unix_seconds);

// The list with `notice` or `error` above it (either may be empty), and the
// settings form filled with `typed_setting`.
http::Response render_dashboard(const AppState& state, const db::Account& admin, std::string_view notice,
                                std::string_view error, unsigned status,
                                templates::SettingRow typed_setting = {});

// GET /admin and /admin/accounts; the POST actions.
http::Response dashboard(const AppState& state, http::Request& request);
http::Response account_ban(const AppState& state, http::Request& request);
http::Response account_unban(const AppState& state, http::Request& request);
http::Response account_force_logout(const AppState& state, http::Request& request);
http::Response account_reset_totp(const AppState& state, http::Request& request);
http::Response account_delete(const AppState& state, http::Request& request);
http::Response settings_set(const AppState& state, http::Request& request);

}  // namespace orvane::web::pages::admin
