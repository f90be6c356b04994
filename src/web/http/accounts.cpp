/*
 * Decides from the session cookie who is making a request, and builds the redirects and error
 * pages that follow from the answer. A cookie is either pending, naming an account whose sign-in
 * is not finished, or signed in; the two shapes fill different fields, so one is not accepted as
 * the other. Opening the cookie is only the start: lifetime, account status and session epoch are
 * checked as well. Errors are logged in full and answered with a general page.
 */
#include "web/http/accounts.h"

#include "base/log.h"
#include "web/crypto.h"
#include "web/db/common.h"
#include "web/db/pool.h"
#include "web/http/responses.h"
#include "web/http/templates.h"

namespace orvane::web::accounts {
namespace {

// A missing cookie and one that does not open give the same answer, no session, so callers treat
// both as signed out.
std::optional<session::BrowserSession> open_session(const AppState& state, const http::Headers& headers) {
  auto cookie = oauth::cookie_value(headers, oauth::kSessionCookie);
  if (!cookie) return std::nullopt;
  auto opened = session::BrowserSession::open(state.signer, *cookie);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

}  // namespace

// Has three outcomes: an error when the account could not be read, an empty optional when the
// visitor is not signed in, and the account otherwise. The checks that need only the cookie come
// first, so a stale cookie costs no account lookup.
Result<std::optional<db::Account>> current_account(const AppState& state, const http::Headers& headers) {
  auto session = open_session(state, headers);
  if (!session || !session->account_id) return std::nullopt;
  const std::int64_t id = *session->account_id;
  // A cookie of the earlier format, without an issue time, is simply signed out.
  if (!session->issued_within(session::kSignedInLifetime, db::now_unix(state.pool))) {
    if (session->issued_at) log::info(kLogTarget, "session rejected: past its lifetime", {{"account_id", id}});
    return std::nullopt;
  }
  // The row is read on every call, so a changed status or epoch takes effect at the next request
  // although the cookie itself still opens.
  auto row = db::get_account_by_id(state.pool, id);
  if (!row) return fail(std::move(row).error());
  if (!*row) {
    log::warn(kLogTarget, "session rejected: unknown account", {{"account_id", id}});
    return std::nullopt;
  }
  if (!(*row)->is_active()) {
    log::warn(kLogTarget, "session rejected: account is not active", {{"account_id", id}, {"status", (*row)->status}});
    return std::nullopt;
  }
  // A cookie sealed at epoch 3 stops working once the account's row says 4, which signs out every
  // browser holding an older cookie.
  if ((*row)->session_epoch != session->session_epoch) {
    log::warn(kLogTarget, "session rejected: superseded by a newer session epoch (forced logout)",
              {{"account_id", id}});
    return std::nullopt;
  }
  return std::move(**row);
}

// Keeps a database fault apart from being signed out: the first gives an error page, the second a
// redirect to the login page. Callers can return the unexpected response as it is.
std::expected<db::Account, http::Response> signed_in_account(const AppState& state, const http::Headers& headers) {
  auto account = current_account(state, headers);
  if (!account) return std::unexpected(session_read_fault(account.error()));
  if (!*account) return std::unexpected(to_login());
  return std::move(**account);
}

http::Response session_read_fault(const Error& error) { return internal_error("loading session account", error); }

http::Response to_login() { return oauth::redirect_with_cookie("/login", std::nullopt); }

// The path is checked again as it is read, and one that is not a safe local path counts as absent,
// so the redirect stays on this site.
std::optional<std::string> pending_return_to(const AppState& state, const http::Headers& headers) {
  auto session = open_session(state, headers);
  if (!session || !session->return_to || !oauth::is_safe_local_path(*session->return_to)) return std::nullopt;
  return session->return_to;
}

// Fills pending_account_id and leaves account_id alone, so current_account does not take this
// session as signed in. The epoch and the password binding record the account's state at this
// moment for pending_still_bound to compare later.
session::BrowserSession pending_shape(const AppState& state, const db::Account& account,
                                      std::optional<std::string> return_to, std::int64_t now) {
  session::BrowserSession pending;
  pending.return_to = std::move(return_to);
  pending.session_epoch = account.session_epoch;
  pending.pending_account_id = account.id;
  pending.issued_at = now;
  pending.password_binding = state.signer.bind(account.password_hash);
  return pending;
}

// Looks at the cookie alone. Whether the account has changed since is for pending_still_bound to
// tell, once the caller has the account's row.
std::optional<session::BrowserSession> pending_session(const AppState& state, const http::Headers& headers,
                                                       std::int64_t now) {
  auto session = open_session(state, headers);
  if (!session || !session->pending_account_id) return std::nullopt;
  if (!session->issued_within(session::kPendingLifetime, now)) return std::nullopt;
  return session;
}

// A password change or a new epoch between the two steps of a sign-in ends the pending one, since
// the binding is recomputed from the current hash. A session without a binding is refused before
// the optional is read.
bool pending_still_bound(const AppState& state, const session::BrowserSession& pending, const db::Account& account) {
  return pending.session_epoch == account.session_epoch && pending.password_binding &&
         crypto::constant_time_equal(*pending.password_binding, state.signer.bind(account.password_hash));
}

// If sealing fails, the answer is an error page without a new cookie, not a redirect that would
// arrive without its session.
http::Response seal_and_redirect(const AppState& state, const session::BrowserSession& session,
                                 std::string location) {
  auto token = session.seal(state.signer);
  if (!token) return internal_error("sealing session", token.error());
  return oauth::redirect_with_cookie(std::move(location), *token);
}

// The pending fields stay unset, so pending_session finds nothing in a signed-in cookie.
session::BrowserSession signed_in_shape(std::int64_t account_id, std::int64_t session_epoch, std::int64_t now) {
  session::BrowserSession session;
  session.account_id = account_id;
  session.session_epoch = session_epoch;
  session.issued_at = now;
  return session;
}

http::Response resume_signed_in(const AppState& state, std::int64_t account_id, std::int64_t session_epoch,
                                std::int64_t now, std::optional<std::string> return_to) {
  return seal_and_redirect(state, signed_in_shape(account_id, session_epoch, now), return_to.value_or("/account"));
}

http::Response server_fault_page() {
  return templates::error_page(500,
                               "The service failed to do this because of a fault on its side, not because of "
                               "anything you entered. Try again later; if it keeps failing, tell the "
                               "administrator of this service.");
}

http::Response fault_page(const Error& error) {
  // Only a busy database gets the 503 and the invitation to retry, because then nothing was done;
  // for other errors that is not known.
  if (!db::is_busy(error)) return server_fault_page();
  http::Response page = templates::error_page(503,
                                              "The service is busy for a moment (its database is held, by a backup "
                                              "say), so nothing was done. Try again in a few seconds.");
  // The value is in seconds.
  page.headers.add("retry-after", "1");
  return page;
}

// The error's full text goes to the log only; the visitor sees the fixed wording of fault_page.
http::Response internal_error(std::string_view step, const Error& error) {
  log::error(kLogTarget, step, {{"error", error.to_string()}});
  return fault_page(error);
}

}  // namespace orvane::web::accounts
