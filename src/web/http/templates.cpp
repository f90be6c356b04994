/*
 * Turns the page structs into complete HTML responses. Each render overload copies its struct's
 * fields into a Mustache data object, with numbers as strings and conditions as flags, and hands
 * it to render_page with a title and a body template. render_page sets the body between kHead and
 * kTail, renders the whole with html_escape as the escape function, and answers a logged
 * plain-text 500 when parsing or rendering fails. framed_page goes round Mustache and fills only
 * the title into the same frame. The names set in an overload must match the tags of its template,
 * since nothing but spelling ties them.
 */
#include "web/http/templates.h"

#include <exception>

#include <fmt/format.h>
#include <kainjow/mustache.hpp>

#include "base/log.h"

namespace orvane::web::templates {
namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;

// Used in two ways, which limits what may stand here. render_page parses it as Mustache, so two
// opening braces side by side in the style rules would start a tag. framed_page parses nothing and
// replaces only the first {{title}}, so another tag added here would reach the browser as raw text
// in its pages.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}}</title>
<style>
:root { color-scheme: light dark; }
body { font-family: system-ui, -apple-system, Segoe UI, Roboto, sans-serif; line-height: 1.5; margin: 0; padding: 2rem; max-width: 60rem; margin-inline: auto; overflow-wrap: break-word; }
h1 { font-size: 1.5rem; }
h2 { font-size: 1.15rem; margin-top: 2rem; border-bottom: 1px solid #8884; padding-bottom: 0.25rem; }
table { border-collapse: collapse; width: 100%; margin: 0.5rem 0; }
.scroll { overflow-x: auto; }
th, td { text-align: left; padding: 0.4rem 0.6rem; border-bottom: 1px solid #8883; }
th { font-weight: 600; }
form.inline { display: inline; margin: 0; }
input[type=text], input[type=email], input[type=password] { padding: 0.3rem 0.4rem; min-width: 12rem; }
.error { color: #b00020; font-weight: 600; }
button { padding: 0.35rem 0.75rem; cursor: pointer; }
.muted { color: #666; }
::placeholder { color: #666; opacity: 1; }
@media (prefers-color-scheme: dark) { .muted, ::placeholder { color: #aaa; } .error { color: #ff8a80; } }
.row-actions form { margin: 0; }
.card { border: 1px solid #8884; border-radius: 0.5rem; padding: 1.5rem; margin-top: 1rem; }
.primary { font-weight: 600; }
code { background: #8882; padding: 0.05rem 0.3rem; border-radius: 0.25rem; }
</style>
</head>
<body>
<main>
)";

// Must hold no tags, because framed_page appends it without parsing.
constexpr std::string_view kTail = R"(</main>
</body>
</html>
)";

// The line break sits inside the section, so a page without an error gets neither the paragraph
// nor an empty line. fmt::format inserts this text as an argument and does not scan it again, so
// its tags keep two braces while those in the format strings around it need four.
constexpr std::string_view kErrorParagraph = R"({{#has_error}}<p class="error">{{error}}</p>
{{/has_error}})";

// A fmt format string first and a Mustache template second. fmt turns each doubled brace into one,
// so {{{{email}}}} becomes the tag {{email}}, and the lone {} takes kErrorParagraph. A tag written
// with only two braces would come out as {email} and be shown as plain text.
const std::string kLogin = fmt::format(R"(<h1>MCP</h1>
<div class="card">
<h2>Sign in</h2>
{}<form method="post" action="/login">
<p><label>Email<br><input type="email" name="email" value="{{{{email}}}}" autocomplete="username" required></label></p>
<p><label>Password<br><input type="password" name="password" autocomplete="current-password" required></label></p>
<p><button class="primary" type="submit">Sign in</button></p>
</form>
<p class="muted">No account yet? <a href="/signup">Create one</a>.</p>
</div>
)", kErrorParagraph);

// Formatted like kLogin, hence the four braces around email and min_password_length. The password
// inputs have no value attribute, so after a refused post only the address is filled in again.
const std::string kSignup = fmt::format(R"(<h1>MCP</h1>
<div class="card">
<h2>Create an account</h2>
{}<form method="post" action="/signup">
<p><label>Email<br><input type="email" name="email" value="{{{{email}}}}" autocomplete="username" required></label></p>
<p><label>Password<br><input type="password" name="password" autocomplete="new-password" required></label></p>
<p><label>Confirm password<br><input type="password" name="password_confirm" autocomplete="new-password" required></label></p>
<p class="muted">At least {{{{min_password_length}}}} characters.</p>
<p><button class="primary" type="submit">Create account</button></p>
</form>
<p class="muted">Already have an account? <a href="/login">Sign in</a>.</p>
</div>
)", kErrorParagraph);

// Cancel has a form of its own because it posts to another path, and because the required code
// input of the first form would keep the browser from submitting while it is empty.
const std::string kTotpVerify = fmt::format(R"(<h1>Two-factor authentication</h1>
<div class="card">
{}<p>Enter the 6-digit code from your authenticator app, or one of your recovery codes.</p>
<form method="post" action="/totp/verify">
<p><label>Code<br><input type="text" name="code" inputmode="numeric" autocomplete="one-time-code" required></label></p>
<p><button class="primary" type="submit">Verify</button></p>
</form>
<form method="post" action="/logout">
<p><button type="submit">Cancel</button></p>
</form>
</div>
)", kErrorParagraph);

// The enrolment URI is shown as text, not as an anchor. html_escape turns an & in it into &amp;,
// which the browser displays as & again, so copying it from the page gives the original URI.
const std::string kTotpEnrol = fmt::format(R"(<h1>Set up two-factor authentication</h1>
<div class="card">
{}<p>Add this secret to your authenticator app, then enter the 6-digit code it shows to finish.</p>
<p>Secret: <code>{{{{secret}}}}</code></p>
<p class="muted">Or open this enrolment link on the device running the app:</p>
<p><code>{{{{otpauth_uri}}}}</code></p>
<form method="post" action="/totp/enrol">
<p><label>Code from your app<br><input type="text" name="code" inputmode="numeric" autocomplete="one-time-code" required></label></p>
<p><button class="primary" type="submit">Confirm</button></p>
</form>
<p class="muted"><a href="/login">Skip for now</a>. You can set this up later.</p>
</div>
)", kErrorParagraph);

// The codes section repeats its list item once per entry, and each entry must be an object with a
// member named code. Entities such as &rarr; reach the browser as written, since only inserted
// values are escaped.
constexpr std::string_view kRecoveryCodes = R"(<h1>Recovery codes</h1>
<div class="card">
<p>Two-factor authentication is on. Save these codes somewhere safe: each one signs you in exactly once if you lose your authenticator, and they are not shown again.</p>
<ul>
{{#codes}}<li><code>{{code}}</code></li>
{{/codes}}</ul>
<p><a class="primary" href="{{continue_href}}">Continue &rarr;</a></p>
</div>
)";

// Not passed through fmt, so tags have two braces here and the error paragraph is written out. The
// # and ^ sections of totp_enrolled and of connected form pairs, of which exactly one side
// appears. Mustache counts a name that was not set as false: if render stopped setting connected,
// the page would quietly say "Not connected yet".
constexpr std::string_view kAccount = R"(<h1>MCP</h1>
{{#has_notice}}<p class="primary">{{notice}}</p>
{{/has_notice}}{{#has_error}}<p class="error">{{error}}</p>
{{/has_error}}<div class="card">
<h2>Signed in</h2>
<p>You are signed in as <code>{{email}}</code>{{#is_admin}} (administrator){{/is_admin}}.</p>
{{#totp_enrolled}}<p>Two-factor authentication is <strong>on</strong>. Unused recovery codes: {{unused_recovery_codes}}.</p>
<form method="post" action="/totp/re-enrol"><p><button type="submit">Re-enrol your authenticator</button> (your current one stays in force until a code of the new one is confirmed; this replaces your recovery codes).</p></form>
<form method="post" action="/account/recovery-codes">
<p><button type="submit">Regenerate recovery codes</button></p>
</form>
{{/totp_enrolled}}{{^totp_enrolled}}<p>Two-factor authentication is <strong>off</strong>.</p>
<p><a class="primary" href="/totp/enrol">Set up an authenticator app &rarr;</a></p>
{{/totp_enrolled}}<form method="post" action="/logout">
<p><button type="submit">Sign out</button></p>
</form>
</div>
<div class="card">
<h2>Connection</h2>
{{#connected}}<p><strong>Connected.</strong> Your tool calls act on your configured upstream instance.</p>
<p><a href="{{settings_path}}">Manage connection</a></p>
{{/connected}}{{^connected}}<p>Not connected yet: your tool calls have nothing to act on until you connect an upstream instance.</p>
<p><a class="primary" href="{{settings_path}}">Connect &rarr;</a></p>
{{/connected}}</div>
<div class="card">
<h2>Change password</h2>
<form method="post" action="/account/password">
<p><label>Current password<br><input type="password" name="current_password" autocomplete="current-password" required></label></p>
<p><label>New password<br><input type="password" name="new_password" autocomplete="new-password" required></label></p>
<p><label>Confirm new password<br><input type="password" name="new_password_confirm" autocomplete="new-password" required></label></p>
<p class="muted">At least {{min_password_length}} characters.</p>
<p><button class="primary" type="submit">Change password</button></p>
</form>
</div>
<div class="card">
<h2>Delete account</h2>
<p class="muted">This permanently removes your account, your upstream connection, and every issued access token. It cannot be undone.</p>
<form method="post" action="/account/delete">
<p><label>Confirm with your password<br><input type="password" name="password" autocomplete="current-password" required></label></p>
<p><button type="submit">Delete my account</button></p>
</form>
</div>
)";

// The form is a GET, so the browser sends its inputs as the query of /authorize: the hidden
// fields, plus consent=granted or consent=denied from the button that was pressed. Whatever the
// receiving side needs again must therefore be among the hidden fields.
constexpr std::string_view kConsent = R"(<h1>Authorize access</h1>
<div class="card">
<p><span class="primary">{{client_name}}</span> is requesting access to act on your behalf.</p>
<p class="muted">Scope: <code>{{scope}}</code></p>
<form method="get" action="/authorize">
{{#hidden}}<input type="hidden" name="{{name}}" value="{{value}}">
{{/hidden}}<button type="submit" name="consent" value="granted" class="primary">Authorize</button>
<button type="submit" name="consent" value="denied">Deny</button>
</form>
</div>
)";

// Inside the accounts section a tag is looked up in the row first. is_self replaces the action
// forms with "You"; in other rows is_active chooses Ban or Unban, and totp_enrolled adds Reset
// 2FA. An active, enrolled account of someone else thus gets four forms: ban, force logout, reset
// and delete. The colspan values 7 and 2 equal the column counts of the two tables and must change
// with them.
constexpr std::string_view kAdmin = R"(<h1>MCP admin</h1>
<p class="muted">Signed in as <span class="primary">{{signed_in_email}}</span></p>
{{#has_notice}}<p class="primary">{{notice}}</p>
{{/has_notice}}{{#has_error}}<p class="error">{{error}}</p>
{{/has_error}}<h2>Accounts</h2>
<div class="scroll"><table>
<thead><tr><th>Email</th><th>Admin</th><th>2FA</th><th>Status</th><th>Connected</th><th>Created</th><th>Actions</th></tr></thead>
<tbody>
{{#accounts}}<tr><td><code>{{email}}</code></td><td>{{#is_admin}}yes{{/is_admin}}{{^is_admin}}no{{/is_admin}}</td><td>{{#totp_enrolled}}on{{/totp_enrolled}}{{^totp_enrolled}}off{{/totp_enrolled}}</td><td>{{status}}</td><td>{{#connected}}yes{{/connected}}{{^connected}}no{{/connected}}</td><td>{{created}}</td><td class="row-actions">{{#is_self}}<span class="muted">You</span>{{/is_self}}{{^is_self}}{{#is_active}}<form class="inline" method="post" action="/admin/accounts/ban"><input type="hidden" name="account_id" value="{{id}}"><button type="submit">Ban &amp; revoke</button></form>{{/is_active}}{{^is_active}}<form class="inline" method="post" action="/admin/accounts/unban"><input type="hidden" name="account_id" value="{{id}}"><button type="submit">Unban</button></form>{{/is_active}} <form class="inline" method="post" action="/admin/accounts/force-logout"><input type="hidden" name="account_id" value="{{id}}"><button type="submit">Force logout</button></form>{{#totp_enrolled}} <form class="inline" method="post" action="/admin/accounts/reset-totp"><input type="hidden" name="account_id" value="{{id}}"><button type="submit">Reset 2FA</button></form>{{/totp_enrolled}} <form class="inline" method="post" action="/admin/accounts/delete"><input type="hidden" name="account_id" value="{{id}}"><button type="submit">Delete</button></form>{{/is_self}}</td></tr>
{{/accounts}}{{^has_accounts}}<tr><td class="muted" colspan="7">No accounts yet.</td></tr>
{{/has_accounts}}</tbody>
</table></div>
<p class="muted">An account's upstream connection is its own: whether one is connected is shown, but its URL and credential are never listed or readable here.</p>
<h2>Settings</h2>
<form class="inline" method="post" action="/admin/settings"><input type="text" name="key" value="{{setting_key}}" placeholder="key" required> <input type="text" name="value" value="{{setting_value}}" placeholder="value"> <button type="submit">Set</button></form>
<div class="scroll"><table>
<thead><tr><th>Key</th><th>Value</th></tr></thead>
<tbody>
{{#settings}}<tr><td><code>{{key}}</code></td><td>{{value}}</td></tr>
{{/settings}}{{^has_settings}}<tr><td class="muted" colspan="2">No settings.</td></tr>
{{/has_settings}}</tbody>
</table></div>
)";

// Posts to the same path as the Delete button in kAdmin and with the same account_id. The added
// confirm=yes is what sets this form's data apart from that first post.
constexpr std::string_view kAdminDelete = R"(<h1>Delete an account</h1>
<div class="card">
<p>Delete the account <code>{{email}}</code>? This removes it for good, with its upstream connection, its recovery codes and every access token issued to it. It cannot be undone.</p>
<form method="post" action="/admin/accounts/delete">
<input type="hidden" name="account_id" value="{{id}}">
<input type="hidden" name="confirm" value="yes">
<p><button class="primary" type="submit">Delete {{email}}</button></p>
</form>
<p><a href="/admin/accounts">Cancel</a>: nothing is deleted.</p>
</div>
)";

constexpr std::string_view kError = R"(<h1>{{status}}</h1>
<div class="card">
<p>{{message}}</p>
</div>
)";

// The reason goes to the log only, while the browser gets a fixed text. No template is involved,
// so a fault in kHead or kTail cannot make this answer fail as well.
http::Response internal_error(std::string_view why) {
  log::error(kLogTarget, "template render failed", {{"error", why}});
  return http::text_response(500, "Internal Server Error");
}

}  // namespace

// body_html goes in as it is, neither escaped nor parsed, so the caller must have escaped the
// values in it. Unlike render_page, this adds no " - MCP" to the title.
std::string framed_page(std::string_view full_title, std::string_view body_html) {
  std::string head(kHead);
  // 9 is the length of {{title}}: two braces, five letters, two braces. The tag must stand in
  // kHead spelled exactly so; if find returned npos, replace would throw std::out_of_range.
  head.replace(head.find("{{title}}"), 9, html_escape(full_title));
  std::string out;
  out.reserve(head.size() + body_html.size() + kTail.size());
  out.append(head).append(body_html).append(kTail);
  return out;
}

namespace {

// One pass over the base page with `content` inside it.
http::Response render_page(unsigned status, std::string_view title, std::string_view content, data values) {
  try {
    std::string text;
    text.reserve(kHead.size() + content.size() + kTail.size());
    // Head, body and tail form one template, so a single render fills the title and the body's
    // tags. Inserted values are not parsed again: an email typed as {{title}} is shown as just
    // those characters.
    text.append(kHead).append(content).append(kTail);
    mustache page(text);
    // The constructor parses the text and reports a malformed template, such as a section that is
    // never closed, through is_valid and not by throwing.
    if (!page.is_valid()) return internal_error(page.error_message());
    // Has to be set before render. It covers tags of the form {{name}}; a tag written {{{name}}}
    // or {{&name}} would insert its value unescaped, and the templates here use neither.
    page.set_custom_escape([](const std::string& s) { return html_escape(s); });
    values.set("title", std::string(title) + " - MCP");
    std::string body;
    // The extra 512 bytes are room for inserted values. This is only a starting size, and a longer
    // page makes the string grow.
    body.reserve(text.size() + 512);
    page.render(values, [&body](const std::string& part) { body += part; });
    // Rendering can also leave an error message without throwing. The partly filled body is then
    // dropped and not sent.
    if (!page.error_message().empty()) return internal_error(page.error_message());
    http::Response response;
    response.status = status;
    response.headers.add("content-type", "text/html; charset=utf-8");
    response.body = std::move(body);
    return response;
  } catch (const std::exception& e) {
    return internal_error(e.what());
  }
}

// Makes the value that a section tests: true renders the # part once, false renders the ^ part.
data flag(bool value) { return value ? data(data::type::bool_true) : data(data::type::bool_false); }

// has_error is kept apart from error so that emptiness is decided here and does not depend on how
// Mustache treats an empty string in a section. A default-made data is an object, so callers can
// go on adding members to the result.
data with_error(const std::string& error) {
  data values;
  values.set("error", error);
  values.set("has_error", flag(!error.empty()));
  return values;
}

}  // namespace

// Works in one pass over the input, so the & of an entity just written is not escaped again: <a&b>
// becomes &lt;a&amp;b&gt;. Text that is already escaped would be escaped twice. The five
// characters are ASCII and do not occur inside a multi-byte UTF-8 sequence, so other text passes
// unchanged. Both quote characters are covered because templates put values inside quoted
// attributes.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#x27;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

http::Response render(unsigned status, const LoginTemplate& page) {
  auto values = with_error(page.error);
  values.set("email", page.email);
  return render_page(status, "Sign in", kLogin, std::move(values));
}

http::Response render(unsigned status, const SignupTemplate& page) {
  auto values = with_error(page.error);
  // Passed as a string because the library's data type has no numeric kind.
  values.set("min_password_length", std::to_string(page.min_password_length));
  values.set("email", page.email);
  return render_page(status, "Create an account", kSignup, std::move(values));
}

http::Response render(unsigned status, const TotpVerifyTemplate& page) {
  // forbid_storing is applied to whatever render_page returns, so its 500 answer passes through it
  // too.
  return http::forbid_storing(render_page(status, "Two-factor authentication", kTotpVerify, with_error(page.error)));
}

http::Response render(unsigned status, const TotpEnrolTemplate& page) {
  auto values = with_error(page.error);
  values.set("secret", page.secret);
  values.set("otpauth_uri", page.otpauth_uri);
  return http::forbid_storing(render_page(status, "Set up two-factor authentication", kTotpEnrol, std::move(values)));
}

http::Response render(unsigned status, const RecoveryCodesTemplate& page) {
  data values;
  data codes(data::type::list);
  for (const auto& code : page.codes) {
    // The template reads {{code}} inside {{#codes}}, so each string is wrapped in an object with
    // that member. The order of page.codes is kept.
    data item;
    item.set("code", code);
    codes.push_back(item);
  }
  values.set("codes", codes);
  values.set("continue_href", page.continue_href);
  return http::forbid_storing(render_page(status, "Recovery codes", kRecoveryCodes, std::move(values)));
}

http::Response render(unsigned status, const AccountTemplate& page) {
  auto values = with_error(page.error);
  values.set("email", page.email);
  values.set("settings_path", page.settings_path);
  values.set("notice", page.notice);
  // Works like has_error: an empty notice leaves the whole paragraph out.
  values.set("has_notice", flag(!page.notice.empty()));
  values.set("unused_recovery_codes", std::to_string(page.unused_recovery_codes));
  values.set("min_password_length", std::to_string(page.min_password_length));
  values.set("is_admin", flag(page.is_admin));
  values.set("totp_enrolled", flag(page.totp_enrolled));
  values.set("connected", flag(page.connected));
  return http::forbid_storing(render_page(status, "Account", kAccount, std::move(values)));
}

http::Response render(unsigned status, const ConsentTemplate& page) {
  data values;
  values.set("client_name", page.client_name);
  values.set("scope", page.scope);
  data hidden(data::type::list);
  // Each field becomes its own list item, so the given order is kept and two fields of the same
  // name stay two separate inputs.
  for (const auto& field : page.hidden) {
    data item;
    item.set("name", field.name);
    item.set("value", field.value);
    hidden.push_back(item);
  }
  values.set("hidden", hidden);
  return http::forbid_storing(render_page(status, "Authorize", kConsent, std::move(values)));
}

http::Response render(unsigned status, const AdminTemplate& page) {
  auto values = with_error(page.error);
  values.set("notice", page.notice);
  values.set("has_notice", flag(!page.notice.empty()));
  values.set("signed_in_email", page.signed_in_email);
  data accounts(data::type::list);
  // Sets every name that the accounts section of kAdmin reads. One left out would be looked up in
  // the page's own values next, and count as false if it is not there either.
  for (const auto& row : page.accounts) {
    data item;
    item.set("email", row.email);
    item.set("status", row.status);
    item.set("created", row.created);
    item.set("id", std::to_string(row.id));
    item.set("is_admin", flag(row.is_admin));
    item.set("totp_enrolled", flag(row.totp_enrolled));
    item.set("is_active", flag(row.is_active));
    item.set("connected", flag(row.connected));
    item.set("is_self", flag(row.is_self));
    accounts.push_back(item);
  }
  values.set("accounts", accounts);
  // The "No accounts yet." row hangs on this flag, so it must be computed from the same vector as
  // the list.
  values.set("has_accounts", flag(!page.accounts.empty()));
  data settings(data::type::list);
  for (const auto& row : page.settings) {
    data item;
    item.set("key", row.key);
    item.set("value", row.value);
    settings.push_back(item);
  }
  values.set("settings", settings);
  values.set("has_settings", flag(!page.settings.empty()));
  // What was typed goes under names of its own, setting_key and setting_value, because key and
  // value are the names used by the rows of the settings table.
  values.set("setting_key", page.typed_setting.key);
  values.set("setting_value", page.typed_setting.value);
  return http::forbid_storing(render_page(status, "Admin", kAdmin, std::move(values)));
}

http::Response render(unsigned status, const AdminDeleteTemplate& page) {
  data values;
  values.set("email", page.email);
  values.set("id", std::to_string(page.id));
  return render_page(status, "Delete an account", kAdminDelete, std::move(values));
}

// The argument status becomes the HTTP status, while page.status feeds the heading and the title,
// as in "404 - MCP". The two are not compared; error_page keeps them equal by passing one number
// for both.
http::Response render(unsigned status, const ErrorTemplate& page) {
  data values;
  values.set("status", std::to_string(page.status));
  values.set("message", page.message);
  return render_page(status, std::to_string(page.status), kError, std::move(values));
}

http::Response error_page(unsigned status, std::string_view message) {
  return render(status, ErrorTemplate{status, std::string(message)});
}

}  // namespace orvane::web::templates
