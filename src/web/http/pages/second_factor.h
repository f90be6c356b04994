// The TOTP second factor: enrolment (/totp/enrol), re-enrolment of an
// enrolled account (/totp/re-enrol, a POST from the account page), the code
// asked after the password (/totp/verify) and fresh recovery codes
// (/account/recovery-codes). Wrong codes count against the account's
// code attempts; while it is locked no code is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "web/db/accounts.h"
#include "web/http/app_state.h"
#include "web/http/message.h"
#include "web/session.h"

namespace orvane::web::pages {

inline constexpr std::size_t kRecoveryCodeCount = 10;

// The issuer of the enrolment link: the public base URL's host, or "orvane-web".
std::string totp_issuer(const HttpConfig& config);

http::Response totp_enrol_page(const HttpConfig& config, const db::Account& account, const Secret& secret,
                               std::string_view error, unsigned status);

// The account's staged or enrolled secret; none when there is none or it
// does not open (logged).
std::optional<Secret> decrypt_totp_secret(const crypto::Crypto& crypto, const db::Account& account);
// The secret a re-enrolment staged beside the enrolled one, likewise.
std::optional<Secret> decrypt_staged_totp_secret(const crypto::Crypto& crypto, const db::Account& account);

// Ten codes of 6 random bytes in unpadded URL-safe Base64 (8 characters).
std::vector<std::string> generate_recovery_codes();

// `response` with the sealed `session` as its only Set-Cookie; the 500 page
// when sealing fails.
http::Response reseal(const AppState& state, const session::BrowserSession& session, http::Response response);

// The routes; the *_at forms take the current unix time (the routes pass db::now_unix(state.pool)).
// An enrolled account is sent to /account: its factor stays in force.
http::Response totp_enrol_form(const AppState& state, http::Request& request);
// Stages a new secret (beside the enrolled one, when there is one) and shows it.
http::Response totp_reenrol(const AppState& state, http::Request& request);
http::Response totp_enrol(const AppState& state, http::Request& request);
http::Response totp_enrol_at(const AppState& state, http::Request& request, std::int64_t now);
http::Response totp_verify_form(const AppState& state, http::Request& request);
http::Response totp_verify(const AppState& state, http::Request& request);
http::Response totp_verify_at(const AppState& state, http::Request& request, std::int64_t now);
http::Response regenerate_recovery_codes(const AppState& state, http::Request& request);

}  // namespace orvane::web::pages
