// The HTML pages of the hosted service: compiled-in templates on one base
// page, every inserted value HTML-escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/http/message.h"

namespace orvane::web::templates {

inline constexpr std::string_view kLogTarget = "orvane_web::web::templates";

// '"' '&' '\'' '<' '>' as entities; nothing else changes.
std::string html_escape(std::string_view text);

// The base page (head, style rules, frame) around HTML that is already
// escaped, for pages built by hand; `full_title` is escaped here.
std::string framed_page(std::string_view full_title, std::string_view body_html);

// An empty `error` or `notice` means none.
struct LoginTemplate {
  std::string error{};
  std::string email{};  // the address to fill in again
};
struct SignupTemplate {
  std::string error{};
  std::size_t min_password_length = 0;
  std::string email{};  // the address to fill in again
};
struct TotpVerifyTemplate {
  std::string error{};
};
struct TotpEnrolTemplate {
  std::string secret{};
  std::string otpauth_uri{};
  std::string error{};
};
struct RecoveryCodesTemplate {
  std::vector<std::string> codes{};
  std::string continue_href{};
};
struct AccountTemplate {
  std::string email{};
  std::string settings_path{};
  std::string notice{};
  std::string error{};
  std::int64_t unused_recovery_codes = 0;
  std::size_t min_password_length = 0;
  bool is_admin = false;
  bool totp_enrolled = false;
  bool connected = false;
};
struct HiddenField {
  std::string name{};
  std::string value{};
};
struct ConsentTemplate {
  std::string client_name{};
  std::string scope{};
  std::vector<HiddenField> hidden{};
};
struct AccountRow {
  std::string email{};
  std::string status{};
  std::string created{};
  std::int64_t id = 0;
  bool is_admin = false;
  bool totp_enrolled = false;
  bool is_active = false;
  bool connected = false;
  bool is_self = false;
};
struct SettingRow {
  std::string key{};
  std::string value{};
};
struct AdminTemplate {
  std::string signed_in_email{};
  std::vector<AccountRow> accounts{};
  std::vector<SettingRow> settings{};
  std::string notice{};
  std::string error{};
  SettingRow typed_setting{};  // the settings form as a refused post left it
};
// The confirmation an administrator's Delete answers first.
struct AdminDeleteTemplate {
  std::string email{};
  std::int64_t id = 0;
};
struct ErrorTemplate {
  unsigned status = 500;
  std::string message{};
};

// The page with `status` and content-type "text/html; charset=utf-8"; should
// rendering fail, a logged 500 "Internal Server Error" in plain text. The
// pages of a signed-in or signing-in browser (second factor, enrolment,
// recovery codes, account, consent, administration) are marked not to be
// stored (http::forbid_storing).
http::Response render(unsigned status, const LoginTemplate& page);
http::Response render(unsigned status, const SignupTemplate& page);
http::Response render(unsigned status, const TotpVerifyTemplate& page);
http::Response render(unsigned status, const TotpEnrolTemplate& page);
http::Response render(unsigned status, const RecoveryCodesTemplate& page);
http::Response render(unsigned status, const AccountTemplate& page);
http::Response render(unsigned status, const ConsentTemplate& page);
http::Response render(unsigned status, const AdminTemplate& page);
http::Response render(unsigned status, const AdminDeleteTemplate& page);
http::Response render(unsigned status, const ErrorTemplate& page);

// ErrorTemplate with `status` and `message`.
http::Response error_page(unsigned status, std::string_view message);

}  // namespace orvane::web::templates
