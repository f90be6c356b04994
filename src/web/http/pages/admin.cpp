#include "web/http/pages/admin.h"

#include <charconv>
#include <functional>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "web/db/settings.h"
#include "web/http/accounts.h"
#include "web/http/pages/form.h"
#include "web/http/responses.h"
#include "web/http/templates.h"

namespace orvane::web::pages::admin {
namespace {

http::Response to_accounts() { return oauth::redirect_with_cookie("/admin/accounts", std::nullopt); }

// The account_id of an action's form, or the 415/422 refusal.
std::expected<std::int64_t, http::Response> read_account_id(const http::Request& request) {
  auto form = read_form(request, {{"account_id"}});
  if (!form) return std::unexpected(std::move(form.error()));
  const std::string& text = (*form)["account_id"];
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      (text.front() == '+' && digits.front() == '-'))
    return std::unexpected(http::text_response(
        422, fmt::format("Failed to deserialize form body: account_id: invalid digit found in string")));
  return id;
}

// Decode, gate, optional self check, the operation, then back to the list.
template <class Op>
http::Response account_action(const AppState& state, http::Request& request, std::string_view self_verb,
                              std::string_view context, Op op) {
  auto id = read_account_id(request);
  if (!id) return std::move(id.error());
  auto admin = require_admin(state, request.headers);
  if (!admin) return std::move(admin.error());
  if (!self_verb.empty())
    if (auto refused = reject_self_action(*admin, *id, self_verb)) return std::move(*refused);
  if (auto done = op(*id); !done) return internal_error(context, done.error());
  return to_accounts();
}

// Days since 1970-01-01 to a proleptic Gregorian date (Hinnant's algorithm).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

http::Response forbidden() { return templates::error_page(403, "Forbidden: administrator access is required."); }

http::Response internal_error(std::string_view context, const Error& error) {
  log::error(kLogTarget, context, {{"error", error.to_string()}});
  return accounts::server_fault_page();
}

std::expected<db::Account, http::Response> require_admin(const AppState& state, const http::Headers& headers) {
  auto account = accounts::current_account(state, headers);
  if (!account) {
    log::warn(kLogTarget, "admin access denied: no authenticated session");
    return std::unexpected(forbidden());
  }
  if (!account->is_admin) {
    log::warn(kLogTarget, "admin access denied: not an administrator", {{"account_id", account->id}});
    return std::unexpected(forbidden());
  }
  return std::move(*account);
}

std::optional<http::Response> reject_self_action(const db::Account& admin, std::int64_t target_id,
                                                 std::string_view verb) {
  if (target_id != admin.id) return std::nullopt;
  log::warn(kLogTarget, "admin self-action refused: an administrator cannot ban or delete their own account",
            {{"account_id", target_id}, {"verb", verb}});
  return templates::error_page(
      400, fmt::format("You cannot {} your own administrator account. Manage it from your account page.", verb));
}

std::string format_date(std::int64_t unix_seconds) {
  if (unix_seconds < -377705116800 || unix_seconds > 253402300799) unix_seconds = 0;
  std::int64_t days = unix_seconds / 86400;
  if (unix_seconds % 86400 < 0) --days;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

http::Response dashboard(const AppState& state, http::Request& request) {
  auto admin = require_admin(state, request.headers);
  if (!admin) return std::move(admin.error());
  if (!state.upstream) return internal_error("checking upstream connections", Error("no upstream directory"));
  auto connected = state.upstream->connected_account_ids(state.pool);
  if (!connected) return internal_error("checking upstream connections", connected.error());
  auto rows = db::list_admin_account_rows(state.pool);
  if (!rows) return internal_error("listing accounts", rows.error());
  templates::AdminTemplate page{.signed_in_email = admin->email};
  page.accounts.reserve(rows->size());
  for (auto& row : *rows)
    page.accounts.push_back(templates::AccountRow{
        .email = std::move(row.email),
        .status = row.status,
        .created = format_date(row.created_at),
        .id = row.id,
        .is_admin = row.is_admin,
        .totp_enrolled = row.totp_enrolled,
        .is_active = row.status == db::kStatusActive,
        .connected = connected->contains(row.id),
        .is_self = row.id == admin->id,
    });
  auto settings = db::list_settings(state.pool);
  if (!settings) return internal_error("listing settings", settings.error());
  for (auto& s : *settings) page.settings.push_back({.key = std::move(s.key), .value = std::move(s.value)});
  return templates::render(200, page);
}

http::Response account_ban(const AppState& state, http::Request& request) {
  return account_action(state, request, "ban", "banning account", [&](std::int64_t id) -> Status {
    ORVANE_TRY(db::ban_account_and_revoke_tokens(state.pool, id));
    return {};
  });
}

http::Response account_unban(const AppState& state, http::Request& request) {
  return account_action(state, request, "", "unbanning account",
                        [&](std::int64_t id) { return db::set_account_status(state.pool, id, db::kStatusActive); });
}

http::Response account_force_logout(const AppState& state, http::Request& request) {
  return account_action(state, request, "", "forcing logout", [&](std::int64_t id) -> Status {
    ORVANE_TRY(db::force_logout_account(state.pool, id));
    return {};
  });
}

http::Response account_reset_totp(const AppState& state, http::Request& request) {
  return account_action(state, request, "", "resetting second factor",
                        [&](std::int64_t id) { return db::reset_totp(state.pool, id); });
}

http::Response account_delete(const AppState& state, http::Request& request) {
  return account_action(state, request, "delete", "deleting account", [&](std::int64_t id) -> Status {
    ORVANE_TRY(db::delete_account(state.pool, id));
    return {};
  });
}

http::Response settings_set(const AppState& state, http::Request& request) {
  auto form = read_form(request, {{"key"}, {"value", false}});
  if (!form) return std::move(form.error());
  auto admin = require_admin(state, request.headers);
  if (!admin) return std::move(admin.error());
  const std::string_view key = text::trim((*form)["key"]);
  if (key.empty()) return templates::error_page(400, "Setting key must not be empty");
  if (auto saved = db::set_setting(state.pool, key, (*form)["value"]); !saved)
    return internal_error("saving setting", saved.error());
  return oauth::redirect_with_cookie("/admin", std::nullopt);
}

}  // namespace orvane::web::pages::admin
