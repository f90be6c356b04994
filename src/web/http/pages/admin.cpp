/*
 * Shows an administrator the accounts and settings, and carries out the actions posted from that
 * list. Account actions go through find_target, which applies the administrator gate, reads the
 * form, refuses some actions on one's own account and loads the account named; account_action then
 * runs the operation and shows the list with its sentence. Deletion calls find_target itself
 * because it also needs the confirmation field, and saving a setting uses the gate alone. Bans,
 * forced logouts and deletions change the database first and end the account's MCP sessions
 * afterwards.
 */
#include "web/http/pages/admin.h"

#include <charconv>
#include <functional>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "web/db/settings.h"
#include "web/http/accounts.h"
#include "web/http/pages/form.h"
#include "web/http/templates.h"

namespace orvane::web::pages::admin {
namespace {

// An account id as a form carries it; nothing for a missing or malformed one.
std::optional<std::int64_t> parse_account_id(const std::string& text) {
  // std::from_chars accepts a minus but no plus, so one leading plus is removed by hand: "+42"
  // gives 42 and "-5" gives -5.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Stopping before the end refuses "12a", and the error code refuses a number too large for 64
  // bits. The last condition refuses "+-5", which would otherwise pass as -5 once its plus is
  // gone; it may call front() only because the empty case was tested before it.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      (text.front() == '+' && digits.front() == '-'))
    return std::nullopt;
  return id;
}

// What an action works with once the checks have passed. The form travels along because
// account_delete still reads its confirm field.
struct Target {
  db::Account admin;
  db::Account account;
  Form form;
};

// Gate, then the form, the self check and the account the form names. A
// form that names no account, or none that exists, answers the list with
// that said, nothing done.
std::expected<Target, http::Response> find_target(const AppState& state, const http::Request& request,
                                                  std::initializer_list<FieldSpec> fields,
                                                  std::string_view self_verb) {
  auto admin = require_admin(state, request.headers);
  if (!admin) return std::unexpected(std::move(admin.error()));
  auto read = read_form(request, fields);
  if (!read) return std::unexpected(std::move(read.error()));
  // A reference into read, which is moved from only in the final return; the error sentences below
  // still use it.
  const Form& form = *read;
  auto id = parse_account_id(form["account_id"]);
  if (!id) {
    log::warn(kLogTarget, "admin action refused: the form names no account id");
    return std::unexpected(render_dashboard(
        state, *admin, "",
        form["account_id"].empty()
            ? std::string("The form named no account; nothing was changed.")
            : fmt::format("\"{}\" is not an account id; nothing was changed.", form["account_id"]),
        422));
  }
  // An empty verb switches the self check off, which is how unban, forced logout and the second
  // factor reset may name the administrator's own account. Only ids are compared, so this needs no
  // query.
  if (!self_verb.empty())
    if (auto refused = reject_self_action(*admin, *id, self_verb)) return std::unexpected(std::move(*refused));
  auto account = db::get_account_by_id(state.pool, *id);
  // Two layers: the outer one fails when the query fails, the inner one is empty when no account
  // has this id.
  if (!account) return std::unexpected(internal_error("loading account", account.error()));
  if (!*account)
    return std::unexpected(
        render_dashboard(state, *admin, "", fmt::format("There is no account with id {}; nothing was changed.", *id),
                         404));
  return Target{std::move(*admin), std::move(**account), std::move(*read)};
}

// The operation on the target; the list again with the sentence it returns.
template <class Op>
http::Response account_action(const AppState& state, http::Request& request, std::string_view self_verb,
                              std::string_view context, Op op) {
  // The field is declared optional so that a missing one arrives as "" and is answered with the
  // list and a sentence, not with read_form's plain text refusal.
  auto target = find_target(state, request, {{"account_id", false}}, self_verb);
  if (!target) return std::move(target.error());
  // The operation gets the account as it was before the change, enough for the email in its
  // sentence. The list is read again afterwards and so shows the new state.
  Result<std::string> done = op(target->account);
  if (!done) return internal_error(context, done.error());
  return render_dashboard(state, target->admin, *done, "", 200);
}

// 1 gives "1 access token", 0 gives "0 access tokens".
std::string count_of(std::uint64_t count, std::string_view kind) {
  return fmt::format("{} {} token{}", count, kind, count == 1 ? "" : "s");
}

// Each kind counted apart: a grant holds an access and a refresh token.
std::string revoked_tokens(const db::RevokedTokens& revoked) {
  return fmt::format("{} and {} were revoked", count_of(revoked.access, "access"), count_of(revoked.refresh, "refresh"));
}

// Days since 1970-01-01 to a proleptic Gregorian date (Hinnant's algorithm).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day falls at a year's end,
  // and month lengths follow one formula.
  z += 719468;
  // An era is 400 years or 146097 days. Division truncates toward zero, so negative days are
  // shifted first to round down: -1 gives era -1 and day 146096 of it.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 and 11 are January and February of the next civil year,
  // hence the 1 added to y. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369, doy 306 and
  // mp 10, which gives day 1, month 1 and year 369 + 1600 + 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

http::Response forbidden() { return templates::error_page(403, "Forbidden: administrator access is required."); }

http::Response internal_error(std::string_view context, const Error& error) {
  log::error(kLogTarget, context, {{"error", error.to_string()}});
  return accounts::fault_page(error);
}

// A session that cannot be read is a fault with its own page. No session and an account without
// the administrator flag both get the same 403, and only the log tells them apart.
std::expected<db::Account, http::Response> require_admin(const AppState& state, const http::Headers& headers) {
  auto account = accounts::current_account(state, headers);
  if (!account) return std::unexpected(accounts::session_read_fault(account.error()));
  if (!*account) {
    log::warn(kLogTarget, "admin access denied: no authenticated session");
    return std::unexpected(forbidden());
  }
  if (!(*account)->is_admin) {
    log::warn(kLogTarget, "admin access denied: not an administrator", {{"account_id", (*account)->id}});
    return std::unexpected(forbidden());
  }
  return std::move(**account);
}

// Nothing returned means the action may go on. The verb is put into the sentence as it is, so it
// has to read well after "You cannot".
std::optional<http::Response> reject_self_action(const db::Account& admin, std::int64_t target_id,
                                                 std::string_view verb) {
  if (target_id != admin.id) return std::nullopt;
  log::warn(kLogTarget, "admin self-action refused: an administrator cannot ban or delete their own account",
            {{"account_id", target_id}, {"verb", verb}});
  return templates::error_page(
      400, fmt::format("You cannot {} your own administrator account. Manage it from your account page.", verb));
}

std::string format_date(std::int64_t unix_seconds) {
  // The bounds are the first second of year -9999 and the last of year 9999.
  if (unix_seconds < -377705116800 || unix_seconds > 253402300799) unix_seconds = 0;
  std::int64_t days = unix_seconds / 86400;
  // Division truncates toward zero, so -1 would land on day 0; the step back makes it day -1,
  // 1969-12-31. An exact -86400 has no remainder and is day -1 already.
  if (unix_seconds % 86400 < 0) --days;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

// Reads connections, accounts and settings anew for each reply. If one read fails, the 500 page
// replaces the list and its notice, even when the action before it has taken effect.
http::Response render_dashboard(const AppState& state, const db::Account& admin, std::string_view notice,
                                std::string_view error, unsigned status, templates::SettingRow typed_setting) {
  if (!state.upstream) return internal_error("checking upstream connections", Error("no upstream directory"));
  // One set for all accounts, looked up by id for each row below, in place of a check per account.
  auto connected = state.upstream->connected_account_ids(state.pool);
  if (!connected) return internal_error("checking upstream connections", connected.error());
  auto rows = db::list_admin_account_rows(state.pool);
  if (!rows) return internal_error("listing accounts", rows.error());
  templates::AdminTemplate page{.signed_in_email = admin.email};
  page.notice = std::string(notice);
  page.error = std::string(error);
  page.typed_setting = std::move(typed_setting);
  page.accounts.reserve(rows->size());
  // The email is moved out of the row, but the status is copied, because is_active compares it
  // again further down.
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
        .is_self = row.id == admin.id,
    });
  auto settings = db::list_settings(state.pool);
  if (!settings) return internal_error("listing settings", settings.error());
  for (auto& s : *settings) page.settings.push_back({.key = std::move(s.key), .value = std::move(s.value)});
  return templates::render(status, page);
}

http::Response dashboard(const AppState& state, http::Request& request) {
  auto admin = require_admin(state, request.headers);
  if (!admin) return std::move(admin.error());
  return render_dashboard(state, *admin, "", "", 200);
}

http::Response account_ban(const AppState& state, http::Request& request) {
  return account_action(state, request, "ban", "banning account", [&](const db::Account& target) -> Result<std::string> {
    ORVANE_TRY_ASSIGN(db::RevokedTokens revoked, db::ban_account_and_revoke_tokens(state.pool, target.id));
    // Ended once the tokens are revoked; the other way round, a client could open a new session
    // with a token that still worked.
    state.mcp_sessions->end(target.id);
    return fmt::format("Banned {}: it can no longer sign in, its sessions have ended; {}.", target.email,
                       revoked_tokens(revoked));
  });
}

http::Response account_unban(const AppState& state, http::Request& request) {
  return account_action(state, request, "", "unbanning account",
                        [&](const db::Account& target) -> Result<std::string> {
                          // Sets the status whatever it was before, so an account that is already
                          // active gets the same sentence.
                          ORVANE_TRY(db::set_account_status(state.pool, target.id, db::kStatusActive));
                          return fmt::format("{} is active: it can sign in again.", target.email);
                        });
}

// Open to the administrator's own account too. That reply still shows the list, since it is built
// from the copy loaded before the logout.
http::Response account_force_logout(const AppState& state, http::Request& request) {
  return account_action(state, request, "", "forcing logout", [&](const db::Account& target) -> Result<std::string> {
    ORVANE_TRY_ASSIGN(db::RevokedTokens revoked, db::force_logout_account(state.pool, target.id));
    state.mcp_sessions->end(target.id);
    return fmt::format("Signed {} out everywhere: its sessions have ended; {}.", target.email,
                       revoked_tokens(revoked));
  });
}

// Touches the second factor alone: unlike a ban or a forced logout, it ends no MCP session here.
http::Response account_reset_totp(const AppState& state, http::Request& request) {
  return account_action(state, request, "", "resetting second factor",
                        [&](const db::Account& target) -> Result<std::string> {
                          ORVANE_TRY(db::reset_totp(state.pool, target.id));
                          return fmt::format(
                              "Reset two-factor authentication for {}: its authenticator and recovery codes are "
                              "removed.",
                              target.email);
                        });
}

// Without confirm=yes only the confirmation naming the account, a form of its own.
http::Response account_delete(const AppState& state, http::Request& request) {
  // Both fields are optional, so the first post, without confirm, reads it as "". The checks in
  // find_target run again on the confirming post.
  auto target = find_target(state, request, {{"account_id", false}, {"confirm", false}}, "delete");
  if (!target) return std::move(target.error());
  if (target->form["confirm"] != "yes")
    return templates::render(200, templates::AdminDeleteTemplate{.email = target->account.email,
                                                                  .id = target->account.id});
  auto deleted = db::delete_account(state.pool, target->account.id);
  if (!deleted) return internal_error("deleting account", deleted.error());
  // The account was there when find_target loaded it, but another request may have deleted it
  // since.
  if (!*deleted)
    return render_dashboard(state, target->admin, "",
                            fmt::format("{} was already gone; nothing was deleted.", target->account.email), 404);
  state.mcp_sessions->end(target->account.id);
  return render_dashboard(
      state, target->admin,
      fmt::format("Deleted the account {} with its upstream connection and access tokens.", target->account.email),
      "", 200);
}

http::Response settings_set(const AppState& state, http::Request& request) {
  auto admin = require_admin(state, request.headers);
  if (!admin) return std::move(admin.error());
  auto form = read_form(request, {{"key"}, {"value", false}});
  if (!form) return std::move(form.error());
  // A view into the form's own string, so the form has to outlive it. The key is saved trimmed,
  // the value exactly as sent, and a value left out is saved as "".
  const std::string_view key = text::trim((*form)["key"]);
  // Reached by a key of blanks, which read_form lets through as present. What was typed goes back
  // into the settings form.
  if (key.empty())
    return render_dashboard(state, *admin, "", "Setting key must not be empty", 400,
                            {.key = (*form)["key"], .value = (*form)["value"]});
  const std::string& value = (*form)["value"];
  if (auto saved = db::set_setting(state.pool, key, value); !saved)
    return internal_error("saving setting", saved.error());
  return render_dashboard(state, *admin,
                          value.empty() ? fmt::format("Saved the setting {} with an empty value.", key)
                                        : fmt::format("Saved the setting {} as \"{}\".", key, value),
                          "", 200);
}

}  // namespace orvane::web::pages::admin
