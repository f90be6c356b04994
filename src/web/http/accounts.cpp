#include "web/http/accounts.h"

#include "base/log.h"
#include "web/http/responses.h"
#include "web/http/templates.h"

namespace orvane::web::accounts {
namespace {

std::optional<session::BrowserSession> open_session(const AppState& state, const http::Headers& headers) {
  auto cookie = oauth::cookie_value(headers, oauth::kSessionCookie);
  if (!cookie) return std::nullopt;
  auto opened = session::BrowserSession::open(state.signer, *cookie);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

}  // namespace

std::optional<db::Account> current_account(const AppState& state, const http::Headers& headers) {
  auto session = open_session(state, headers);
  if (!session || !session->account_id) return std::nullopt;
  const std::int64_t id = *session->account_id;
  auto row = db::get_account_by_id(state.pool, id);
  if (!row) {
    log::error(kLogTarget, "loading session account", {{"error", row.error().message()}});
    return std::nullopt;
  }
  if (!*row) {
    log::warn(kLogTarget, "session rejected: unknown account", {{"account_id", id}});
    return std::nullopt;
  }
  if (!(*row)->is_active()) {
    log::warn(kLogTarget, "session rejected: account is not active", {{"account_id", id}, {"status", (*row)->status}});
    return std::nullopt;
  }
  if ((*row)->session_epoch != session->session_epoch) {
    log::warn(kLogTarget, "session rejected: superseded by a newer session epoch (forced logout)",
              {{"account_id", id}});
    return std::nullopt;
  }
  return std::move(**row);
}

std::optional<std::string> pending_return_to(const AppState& state, const http::Headers& headers) {
  auto session = open_session(state, headers);
  if (!session || !session->return_to || !oauth::is_safe_local_path(*session->return_to)) return std::nullopt;
  return session->return_to;
}

std::optional<std::int64_t> pending_account_id(const AppState& state, const http::Headers& headers) {
  auto session = open_session(state, headers);
  if (!session) return std::nullopt;
  return session->pending_account_id;
}

http::Response seal_and_redirect(const AppState& state, const session::BrowserSession& session,
                                 std::string location) {
  auto token = session.seal(state.signer);
  if (!token) return internal_error("sealing session", token.error());
  return oauth::redirect_with_cookie(std::move(location), *token);
}

http::Response resume_signed_in(const AppState& state, std::int64_t account_id, std::int64_t session_epoch,
                                std::optional<std::string> return_to) {
  session::BrowserSession session;
  session.account_id = account_id;
  session.session_epoch = session_epoch;
  return seal_and_redirect(state, session, return_to.value_or("/account"));
}

http::Response internal_error(std::string_view step, const Error& error) {
  log::error(kLogTarget, step, {{"error", error.message()}});
  return templates::error_page(500, "Internal Server Error");
}

}  // namespace orvane::web::accounts
