// Which account, if any, is signed in on a request, and the session helpers
// that the sign-in, second-factor, account and administration pages share.
// The session lives only in the signed cookie; it counts while the account
// is active and its session_epoch still equals the cookie's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "web/db/accounts.h"
#include "web/http/app_state.h"
#include "web/http/message.h"
#include "web/session.h"

namespace orvane::web::accounts {

inline constexpr std::string_view kLogTarget = "orvane_web::web::accounts";

// The signed-in account; none for no cookie, a cookie that does not open, a
// session without account_id, an unknown, inactive or superseded account.
std::optional<db::Account> current_account(const AppState& state, const http::Headers& headers);

// The session's return_to when it is a safe local path.
std::optional<std::string> pending_return_to(const AppState& state, const http::Headers& headers);

// The session's pending_account_id (password accepted, second factor owed).
std::optional<std::int64_t> pending_account_id(const AppState& state, const http::Headers& headers);

// 302 to `location` with the sealed session as the new cookie.
http::Response seal_and_redirect(const AppState& state, const session::BrowserSession& session,
                                 std::string location);

// Seals the sign-in shape and redirects to `return_to`, or "/account".
http::Response resume_signed_in(const AppState& state, std::int64_t account_id, std::int64_t session_epoch,
                                std::optional<std::string> return_to);

// Logs `step` with the error's outermost message; answers the 500 error page.
http::Response internal_error(std::string_view step, const Error& error);

}  // namespace orvane::web::accounts
