/*
 * Runs the second factor from staging a secret to accepting a code at sign-in. Enrolment seals a
 * fresh secret into the account, shows it, and makes it count only once a code from it is
 * confirmed; that confirmation also issues recovery codes and a signed-in session. Sign-in starts
 * from the pending session left by the password step, rechecks the account, then tries the code as
 * TOTP and after that as a recovery code. Both paths draw on the same per-account attempt counter,
 * which has to be asked before a code is checked and is reset once one is accepted.
 */
#include "web/http/pages/second_factor.h"

#include "base/base64.h"
#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "web/crypto.h"
#include "web/db/common.h"
#include "web/http/accounts.h"
#include "web/http/pages/account_page.h"
#include "web/http/pages/form.h"
#include "web/http/responses.h"
#include "web/http/templates.h"
#include "web/totp.h"

namespace orvane::web::pages {
namespace {

// What a lockout ended must stay ended while it could still be used.
static_assert(session::kPendingLifetime <= kAttemptWindow);

// The wait is written into both lock sentences as text, so a change to the lockout length has to
// be repeated here.
constexpr std::string_view kSignInLocked =
    "Too many wrong codes. This sign-in was cancelled: sign in again with your password in 15 minutes.";
// Unlike a locked sign-in, a locked enrolment keeps its session and its secret, so the user can go
// on with the same authenticator entry.
constexpr std::string_view kEnrolLocked = "Too many wrong codes. Wait 15 minutes, then enter the current code.";
constexpr std::string_view kCodeNotValid = "That code is not valid.";
// The stored secret no longer opens (the master key changed): no authenticator
// code can be checked, but recovery codes are stored as hashes and still work.
constexpr std::string_view kFactorUnreadable =
    "Codes from your authenticator app cannot be checked: this service can no longer read the second-factor "
    "secret stored for your account (its encryption key has changed). Enter one of your recovery codes instead, "
    "then set up your authenticator again from your account page. Without a recovery code, ask an administrator "
    "to reset your two-factor authentication.";

// The pending sign-in dropped: the sentence on the error page, the cookie cleared.
http::Response sign_in_locked(std::int64_t account_id) {
  // Clearing the cookie drops the pending session, so the browser has to pass the password step
  // again before another code is asked for.
  log::warn(accounts::kLogTarget, "second factor locked: too many wrong codes", {{"account_id", account_id}});
  auto response = templates::error_page(429, kSignInLocked);
  response.headers.add("set-cookie", oauth::session_clear_cookie());
  return response;
}

// The TOTP code was refused: 401 with `sentence`, or the lock once this was the last attempt.
http::Response code_refused(const AppState& state, std::int64_t account_id, std::int64_t now,
                            std::string_view sentence = kCodeNotValid) {
  log::info(accounts::kLogTarget, "second factor refused: code not accepted", {{"account_id", account_id}});
  // The caller's try_attempt has already counted this attempt, so the lock is visible here: the
  // wrong code that uses up the last attempt gets the 429 page at once instead of a 401 inviting
  // another try.
  if (state.code_attempts->locked(account_id, now)) return sign_in_locked(account_id);
  return templates::render(401, templates::TotpVerifyTemplate{.error = std::string(sentence)});
}

// An absent secret and one that fails to open both come back as nullopt, and only the failure is
// logged. A caller that must tell them apart has to look at the sealed field too, as
// totp_verify_form does.
std::optional<Secret> open_secret(const crypto::Crypto& crypto, std::int64_t account_id,
                                  const std::optional<std::string>& sealed) {
  if (!sealed) return std::nullopt;
  auto opened = crypto.decrypt(*sealed);
  if (!opened) {
    log::error(accounts::kLogTarget, "stored TOTP secret cannot be opened",
               {{"account_id", account_id}, {"cause", crypto::kUnopenedCause}, {"error", opened.error().to_string()}});
    return std::nullopt;
  }
  return std::move(*opened);
}

// The codes' stored forms, in order; the codes themselves are never stored.
std::vector<std::string> hashes_of(const std::vector<std::string>& codes) {
  // Sign-in looks a code up by the same unsalted SHA-256 of its text, so a change of hash or
  // encoding here must be made in totp_verify_at as well, and would orphan the codes already
  // stored.
  std::vector<std::string> hashes;
  hashes.reserve(codes.size());
  for (const auto& code : codes) hashes.push_back(crypto::sha256_hex(code));
  return hashes;
}

}  // namespace

std::string totp_issuer(const HttpConfig& config) {
  auto parsed = url::parse(config.public_base_url());
  if (!parsed || parsed->host.empty()) return "orvane-web";
  return parsed->host;
}

// The secret is exposed twice, as Base32 to type in and inside the otpauth link. A refused code
// renders this page again with the same secret, so what the authenticator already holds stays
// usable.
http::Response totp_enrol_page(const HttpConfig& config, const db::Account& account, const Secret& secret,
                               std::string_view error, unsigned status) {
  return templates::render(status, templates::TotpEnrolTemplate{
                                       .secret = std::string(totp::base32_secret(secret).expose()),
                                       .otpauth_uri = std::string(
                                           totp::otpauth_uri(totp_issuer(config), account.email, secret).expose()),
                                       .error = std::string(error),
                                   });
}

std::optional<Secret> decrypt_totp_secret(const crypto::Crypto& crypto, const db::Account& account) {
  return open_secret(crypto, account.id, account.totp_secret_enc);
}

std::optional<Secret> decrypt_staged_totp_secret(const crypto::Crypto& crypto, const db::Account& account) {
  return open_secret(crypto, account.id, account.totp_pending_secret_enc);
}

std::vector<std::string> generate_recovery_codes() {
  std::vector<std::string> codes;
  codes.reserve(kRecoveryCodeCount);
  // Six bytes are 48 bits, which fill exactly eight 6-bit characters, so no padding would arise.
  for (std::size_t i = 0; i < kRecoveryCodeCount; ++i) codes.push_back(base64::encode_url(crypto::random_bytes(6)));
  return codes;
}

// Sealing comes first, so a failure returns the error page and the given response, with whatever
// it shows, is discarded.
http::Response reseal(const AppState& state, const session::BrowserSession& session, http::Response response) {
  auto token = session.seal(state.signer);
  if (!token) return accounts::internal_error("sealing session", token.error());
  auto cookie = oauth::session_set_cookie(*token);
  // A header value may hold tabs and bytes from 0x20 up except 0x7F. A line feed (0x0A), for
  // instance, clears the flag and the response leaves without a cookie. The unsigned type matters:
  // a byte such as 0xC3 would be negative as a signed char and fail the range test.
  bool safe = true;
  for (unsigned char c : cookie) safe = safe && (c == '\t' || (c >= 0x20 && c != 0x7F));
  // The headers are rebuilt rather than appended to, so that a cookie set earlier, under any
  // letter case of the name, cannot compete with the new session; the others keep their order.
  http::Headers headers;
  for (const auto& [name, value] : response.headers.items())
    if (text::ascii_lower(name) != "set-cookie") headers.add(name, value);
  if (safe) headers.add("set-cookie", std::move(cookie));
  response.headers = std::move(headers);
  return response;
}

namespace {

// A new secret, staged in place for an account without the factor and
// beside the enrolled one otherwise, shown on the enrolment page.
http::Response start_enrolment(const AppState& state, const db::Account& account) {
  // Every call makes a new secret, so reloading the enrolment page replaces the staged one, and a
  // code from the page shown before no longer matches.
  const Secret secret = totp::generate_secret();
  auto sealed = state.crypto.encrypt(secret.expose());
  if (!sealed) return accounts::internal_error("encrypting TOTP secret", sealed.error());
  // An enrolled account keeps its current secret in force until the new one is confirmed, so an
  // abandoned re-enrolment does not lock the user out.
  auto staged = account.totp_enrolled_at ? db::stage_totp_reenrolment(state.pool, account.id, *sealed)
                                         : db::set_totp_secret(state.pool, account.id, *sealed);
  if (!staged) return accounts::internal_error("staging TOTP secret", staged.error());
  return totp_enrol_page(state.config, account, secret, "", 200);
}

}  // namespace

http::Response totp_enrol_form(const AppState& state, http::Request& request) {
  // The error side is itself the response to send, which is why it is moved out and returned as it
  // stands.
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  // A link must not be able to turn an enrolled factor off.
  if (account->totp_enrolled_at) return oauth::redirect_with_cookie("/account", std::nullopt);
  return start_enrolment(state, *account);
}

http::Response totp_reenrol(const AppState& state, http::Request& request) {
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  return start_enrolment(state, *account);
}

http::Response totp_enrol(const AppState& state, http::Request& request) {
  // The clock is read once, so the attempt limit, the code check and the new session all work from
  // the same time.
  return totp_enrol_at(state, request, db::now_unix(state.pool));
}

http::Response totp_enrol_at(const AppState& state, http::Request& request, std::int64_t now) {
  auto form = read_form(request, {{"code"}});
  if (!form) return std::move(form.error());
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  const bool reenrolling = account->totp_enrolled_at.has_value();
  // Only the secret being set up is tried: a code from the authenticator already in force does not
  // confirm a re-enrolment.
  auto secret = reenrolling ? decrypt_staged_totp_secret(state.crypto, *account)
                            : decrypt_totp_secret(state.crypto, *account);
  // With nothing to confirm, the user goes where a new secret can be staged: the enrolment page
  // does it on loading, the account page through its re-enrolment form.
  if (!secret) return oauth::redirect_with_cookie(reenrolling ? "/account" : "/totp/enrol", std::nullopt);
  AttemptLimit& attempts = *state.code_attempts;
  // The counter is shared with sign-in, so wrong codes entered here also use up the attempts
  // there. Asking before verify_code keeps a locked account's codes from being checked at all.
  if (!attempts.try_attempt(account->id, now)) return totp_enrol_page(state.config, *account, *secret, kEnrolLocked, 429);
  // The last accepted time step goes in with the code, and the step returned is stored on
  // completion, so that a code already used can be told from a new one.
  auto step = totp::verify_code(*secret, (*form)["code"], now, account->totp_last_step);
  if (!step) {
    log::info(accounts::kLogTarget, "TOTP enrolment code rejected", {{"account_id", account->id}});
    if (attempts.locked(account->id, now)) return totp_enrol_page(state.config, *account, *secret, kEnrolLocked, 429);
    return totp_enrol_page(state.config, *account, *secret,
                           "That code is not valid. Check your device's clock and try the current code.", 400);
  }
  attempts.reset(account->id);
  if (reenrolling) {
    // The sealed text this request read is passed along, so the swap can be refused if the staged
    // secret is no longer the one the code was checked against.
    auto replaced = db::complete_totp_reenrolment(state.pool, account->id, *account->totp_pending_secret_enc, *step);
    if (!replaced) return accounts::internal_error("completing TOTP enrolment", replaced.error());
    // Another visit staged a newer secret meanwhile; that one is the one to confirm.
    if (!*replaced) return oauth::redirect_with_cookie("/account", std::nullopt);
  } else if (auto done = db::complete_totp_enrolment(state.pool, account->id, *step); !done) {
    return accounts::internal_error("completing TOTP enrolment", done.error());
  }
  // Both kinds of enrolment end with a new set that replaces the old one. The plain codes exist
  // only in this request and on the page it returns.
  auto codes = generate_recovery_codes();
  if (auto stored = db::replace_recovery_codes(state.pool, account->id, hashes_of(codes)); !stored)
    return accounts::internal_error("storing recovery codes", stored.error());
  log::info(accounts::kLogTarget, "TOTP enrolment completed", {{"account_id", account->id}});
  // The return address is read from the request's session before reseal replaces that session;
  // without one the link leads to the account page.
  std::string continue_href = accounts::pending_return_to(state, request.headers).value_or("/account");
  auto page = templates::render(200, templates::RecoveryCodesTemplate{.codes = std::move(codes),
                                                                      .continue_href = std::move(continue_href)});
  return reseal(state, accounts::signed_in_shape(account->id, account->session_epoch, now), std::move(page));
}

http::Response totp_verify_form(const AppState& state, http::Request& request) {
  // Without a pending sign-in there is no account to ask a code for, so the visit goes back to the
  // password step.
  auto pending = accounts::pending_session(state, request.headers, db::now_unix(state.pool));
  if (!pending) return accounts::to_login();
  auto found = db::get_account_by_id(state.pool, *pending->pending_account_id);
  if (!found) return accounts::internal_error("loading account", found.error());
  // Said before a code is typed, so the user reaches for a recovery code at once.
  if (*found && (*found)->totp_secret_enc && !decrypt_totp_secret(state.crypto, **found))
    return templates::render(200, templates::TotpVerifyTemplate{.error = std::string(kFactorUnreadable)});
  return templates::render(200, templates::TotpVerifyTemplate{});
}

http::Response totp_verify(const AppState& state, http::Request& request) {
  return totp_verify_at(state, request, db::now_unix(state.pool));
}

http::Response totp_verify_at(const AppState& state, http::Request& request, std::int64_t now) {
  auto form = read_form(request, {{"code"}});
  if (!form) return std::move(form.error());
  auto pending = accounts::pending_session(state, request.headers, now);
  if (!pending) return accounts::to_login();
  auto return_to = accounts::pending_return_to(state, request.headers);
  auto found = db::get_account_by_id(state.pool, *pending->pending_account_id);
  if (!found) return accounts::internal_error("loading account", found.error());
  // The account can be deleted, banned or logged out between the password and the code, so its row
  // is read afresh and the checks below repeat what the password step could rely on. Each refusal
  // clears the cookie, as this pending session cannot succeed any more.
  if (!*found) return oauth::redirect_clearing_cookie("/login");
  const db::Account& account = **found;
  if (!account.is_active() || !account.totp_enrolled_at) {
    log::warn(accounts::kLogTarget, "second factor refused: account is not an active, enrolled account",
              {{"account_id", account.id}, {"status", account.status}});
    return oauth::redirect_clearing_cookie("/login");
  }
  if (!accounts::pending_still_bound(state, *pending, account)) {
    log::warn(accounts::kLogTarget, "second factor refused: sign-in ended by a forced logout or password change",
              {{"account_id", account.id}});
    return oauth::redirect_clearing_cookie("/login");
  }
  AttemptLimit& attempts = *state.code_attempts;
  if (attempts.locked(account.id, now)) return sign_in_locked(account.id);
  // A lockout ends every sign-in begun before it: the password is asked again.
  if (auto locked_at = attempts.last_locked_at(account.id, now); locked_at && *pending->issued_at <= *locked_at) {
    // A concurrent code may have locked the account since the check above.
    if (attempts.locked(account.id, now)) return sign_in_locked(account.id);
    // Equal times count as before: a lockout at 1000 ends a sign-in issued at 1000, while one
    // issued at 1001 goes on.
    log::warn(accounts::kLogTarget, "second factor refused: sign-in began before a lockout",
              {{"account_id", account.id}});
    return oauth::redirect_clearing_cookie("/login");
  }
  // One submission costs one attempt, even when the code is tried both as TOTP and as a recovery
  // code.
  if (!attempts.try_attempt(account.id, now)) return sign_in_locked(account.id);
  const std::string& code = (*form)["code"];
  auto secret = decrypt_totp_secret(state.crypto, account);
  if (secret) {
    if (auto step = totp::verify_code(*secret, code, now, account.totp_last_step)) {
      // The step is recorded before the session is granted. When the same code arrives twice at
      // once, both may pass verify_code, but only the request whose record succeeds signs in.
      auto recorded = db::record_totp_step(state.pool, account.id, *step);
      if (!recorded) return accounts::internal_error("recording TOTP step", recorded.error());
      if (*recorded) {
        attempts.reset(account.id);
        log::info(accounts::kLogTarget, "second factor accepted; local account signed in", {{"account_id", account.id}});
        return accounts::resume_signed_in(state, account.id, account.session_epoch, now, std::move(return_to));
      }
      // Another request spent this step first: the code is refused without
      // being tried as a recovery code.
      return code_refused(state, account.id, now);
    }
  }
  // Reached when the secret is unavailable or the code is no valid TOTP code. Surrounding spaces
  // from pasting are trimmed, but letter case is kept because the codes are case-sensitive Base64.
  auto redeemed =
      db::redeem_recovery_code(state.pool, account.id, crypto::sha256_hex(text::trim(code)));
  if (!redeemed) return accounts::internal_error("redeeming recovery code", redeemed.error());
  if (*redeemed) {
    attempts.reset(account.id);
    log::warn(accounts::kLogTarget, "recovery code redeemed; local account signed in", {{"account_id", account.id}});
    return accounts::resume_signed_in(state, account.id, account.session_epoch, now, std::move(return_to));
  }
  // Without a readable secret, the reply explains that only a recovery code can work, rather than
  // calling the authenticator's code wrong.
  return code_refused(state, account.id, now, secret ? kCodeNotValid : kFactorUnreadable);
}

http::Response regenerate_recovery_codes(const AppState& state, http::Request& request) {
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  if (!account->totp_enrolled_at)
    return render_account(state, *account, "",
                          "Turn on two-factor authentication first; recovery codes back up an authenticator.", 400);
  auto codes = generate_recovery_codes();
  // The hashes are stored before the codes are shown, so a failed write never leaves the user
  // holding codes that would not work.
  if (auto stored = db::replace_recovery_codes(state.pool, account->id, hashes_of(codes)); !stored)
    return accounts::internal_error("regenerating recovery codes", stored.error());
  log::info(accounts::kLogTarget, "recovery codes regenerated", {{"account_id", account->id}});
  return templates::render(200, templates::RecoveryCodesTemplate{.codes = std::move(codes),
                                                                 .continue_href = "/account"});
}

}  // namespace orvane::web::pages
