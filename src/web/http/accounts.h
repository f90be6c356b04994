// Which account, if any, is signed in on a request, and the session helpers
// that the sign-in, second-factor, account and administration pages share.
// The session lives only in the signed cookie; it counts for
// session::kSignedInLifetime from its issue time, while the account is active
// and its session_epoch still equals the cookie's.
#pragma once

#include <cstdint>
#include <expected>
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
// session without account_id or past its lifetime, an unknown, inactive or
// superseded account. An error only when the account could not be read: the
// service's fault, not a visitor who is signed out.
Result<std::optional<db::Account>> current_account(const AppState& state, const http::Headers& headers);

// The signed-in account, or the answer in its place: a redirect to the
// sign-in page when signed out, session_read_fault when the account could
// not be read.
std::expected<db::Account, http::Response> signed_in_account(const AppState& state, const http::Headers& headers);

// Logs "loading session account" with the whole chain; answers server_fault_page.
http::Response session_read_fault(const Error& error);

// 302 to the sign-in page, the session cookie left as it is.
http::Response to_login();

// The session's return_to when it is a safe local path.
std::optional<std::string> pending_return_to(const AppState& state, const http::Headers& headers);

// The pending shape for `account` (password accepted, second factor owed),
// issued at `now` under its session epoch and bound to its password hash.
session::BrowserSession pending_shape(const AppState& state, const db::Account& account,
                                      std::optional<std::string> return_to, std::int64_t now);

// The session when it holds a pending_account_id issued less than
// session::kPendingLifetime before `now`.
std::optional<session::BrowserSession> pending_session(const AppState& state, const http::Headers& headers,
                                                       std::int64_t now);

// Whether `pending` was issued under the account's current session epoch and
// password: a forced logout or a password change ends it.
bool pending_still_bound(const AppState& state, const session::BrowserSession& pending, const db::Account& account);

// 302 to `location` with the sealed session as the new cookie.
http::Response seal_and_redirect(const AppState& state, const session::BrowserSession& session,
                                 std::string location);

// The sign-in shape (and the sign-up shape's account part), issued at `now`.
session::BrowserSession signed_in_shape(std::int64_t account_id, std::int64_t session_epoch, std::int64_t now);

// Seals the sign-in shape issued at `now` and redirects to `return_to`, or "/account".
http::Response resume_signed_in(const AppState& state, std::int64_t account_id, std::int64_t session_epoch,
                                std::int64_t now, std::optional<std::string> return_to);

// The 500 page of a failure on the service's side (a database it cannot
// write, ...): a sentence saying that nothing the user entered was wrong.
http::Response server_fault_page();

// The page of `error`, a failure on the service's side: 503 with Retry-After
// saying to try again shortly when the database stayed busy (nothing was
// done), server_fault_page otherwise.
http::Response fault_page(const Error& error);

// Logs `step` with the whole error chain (its cause); answers fault_page.
http::Response internal_error(std::string_view step, const Error& error);

}  // namespace orvane::web::accounts
