/*
 * Lets a signed-in account store a YouTrack base URL and token, test them and remove them. Saving
 * encrypts the token and stores the binding, then probes YouTrack by asking for the current user,
 * and marks the binding verified only when a login comes back; the test handler runs the same
 * probe with the stored token. Pages are drawn by instance_page, which loads the binding, or by
 * page_for when the caller already holds it, and both end in render. A stored token that no longer
 * decrypts becomes a page asking for it again.
 */
#include "web/http/pages/instance.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "client/api/users.h"
#include "client/base_url.h"
#include "client/client.h"
#include "web/crypto.h"
#include "web/db/instances.h"
#include "web/http/accounts.h"
#include "web/http/pages/form.h"
#include "web/http/responses.h"
#include "web/http/templates.h"

namespace orvane::web::pages::instance {
namespace {

using templates::html_escape;

http::Response to_instance() { return oauth::redirect_with_cookie("/instance", std::nullopt); }

constexpr std::string_view kTokenUnreadable =
    "Your stored YouTrack token can no longer be read by this service (its encryption key has changed), so it must "
    "be entered again: enter the permanent token below and save. Until then your tool calls cannot reach YouTrack.";

// The stored token opened; none, logged with its cause, when it does not open.
std::optional<Secret> open_token(const AppState& state, const db::YouTrackInstance& row) {
  // The user can mend this by entering the token again, so callers show it on the page and do not
  // treat it as a server fault.
  auto opened = state.crypto.decrypt(row.token_enc);
  if (opened) return std::move(*opened);
  log::error(kLogTarget, "stored YouTrack token cannot be opened",
             {{"account_id", row.account_id}, {"cause", crypto::kUnopenedCause}, {"error", opened.error().to_string()}});
  return std::nullopt;
}

// The page for the binding as loaded; one whose token does not open says so
// in place of its verification.
http::Response page_for(const std::optional<db::YouTrackInstance>& row, bool token_unreadable, unsigned status,
                        std::string_view error, std::string_view notice, std::optional<TypedFields> typed = {}) {
  InstanceTemplate page{.typed = std::move(typed), .error = std::string(error), .notice = std::string(notice)};
  if (row) {
    page.base_url = row->base_url;
    page.label = row->label.value_or("");
    page.has_instance = true;
    page.verified = row->verified_at.has_value();
    page.token_unreadable = token_unreadable;
    // A caller's own error, such as a refused form, takes precedence; the flag set above still
    // makes render say that the token cannot be read.
    if (token_unreadable && page.error.empty()) page.error = std::string(kTokenUnreadable);
  }
  return render(status, page);
}


}  // namespace

std::string InstanceProbe::message(std::string_view given_url) const {
  // The URL may carry user information, so the sentences below use only this redacted form.
  const std::string base_url = url::redact_userinfo(given_url);
  switch (kind) {
    case Kind::TokenRejected:
      return "YouTrack rejected this token. Mint a fresh permanent token in YouTrack under Profile -> Account "
             "Security -> Tokens, give it the YouTrack scope, and paste it here.";
    case Kind::Unreachable:
      return fmt::format("Could not reach {}. Check the base URL and that the host is reachable.", base_url);
    case Kind::AddressRefused:
      return fmt::format("This service may not connect to {}: {}.", base_url, refusal);
    // Connected shares this branch only to complete the switch: the handlers ask for a message
    // when the kind is something else.
    case Kind::NotYouTrack:
    case Kind::Connected:
      break;
  }
  return fmt::format(
      "{} responded, but not like a YouTrack instance. Check the base URL points at YouTrack, for example {}.",
      base_url, kExampleBaseUrl);
}

// Login "root" with full name "Site Admin" gives "root (Site Admin)"; without a full name the
// login stands alone.
std::string resolved_login(const models::User& user) {
  if (user.fullName.empty()) return user.login;
  return fmt::format("{} ({})", user.login, user.fullName);
}

// A single request for the current user tests address and token together. Failures are sorted from
// the transport upwards: no connection, then a refused token, then anything else. Nothing is
// stored here; recording the result is left to the callers.
InstanceProbe probe_instance(std::string_view base_url, std::string_view token,
                             const client::ClientOptions& options) {
  using Kind = InstanceProbe::Kind;
  // The page's sentence is the same for a closed port and an untrusted
  // certificate; the operator's log tells which.
  auto failed = [&](InstanceProbe probe, const std::string& cause) {
    log::info(kLogTarget, "youtrack instance probe failed",
              {{"base_url", url::redact_userinfo(base_url)}, {"error", cause}});
    return probe;
  };
  auto client = client::Client::create(base_url, token, options);
  // No HTTP client means no request could be sent: as good as unreachable.
  if (!client) return failed({.kind = Kind::Unreachable}, client.error().to_string());
  auto user = api::get_user_me(*client);
  if (!user) {
    const std::string cause = user.error().message();
    const client::ClientError* failure = user.error().as_client();
    // A transport failure means there is no reply to judge, so it is settled before any status is
    // looked at. The pointer is null when the error did not come from the client.
    if (const auto* transport = failure ? failure->as_transport() : nullptr) {
      // A refused address is a transport failure too, so it has to be told apart before the
      // general answer. Its cause is the one that reaches the user, through refusal.
      if (transport->address_refused)
        return failed({.kind = Kind::AddressRefused, .refusal = transport->cause}, cause);
      return failed({.kind = Kind::Unreachable}, cause);
    }
    if (failure && (failure->is_status(401) || failure->is_status(403)))
      return failed({.kind = Kind::TokenRejected}, cause);
    // What is left, a 404 or 500 reply for example, came from a host that answered but not as
    // expected.
    return failed({.kind = Kind::NotYouTrack}, cause);
  }
  // A reply can decode as a user and still lack a login, so success alone does not prove that this
  // is YouTrack.
  if (user->login.empty()) return failed({.kind = Kind::NotYouTrack}, "the current user has no login");
  return {.kind = Kind::Connected, .login_label = resolved_login(*user)};
}

// Builds the HTML by hand, so each value set into it passes through html_escape, in text and in
// attributes alike; a new one must do the same.
http::Response render(unsigned status, const InstanceTemplate& page) {
  std::string body;
  body.reserve(4096);
  body += "<h1>Your YouTrack instance</h1>\n<div class=\"card\">\n";
  if (!page.notice.empty()) body += fmt::format("<p class=\"primary\">{}</p>\n", html_escape(page.notice));
  if (!page.error.empty()) body += fmt::format("<p class=\"error\">{}</p>\n", html_escape(page.error));
  if (page.has_instance) {
    // The unreadable token is tested before verified, because a binding verified earlier keeps
    // that mark when its token stops opening.
    body += fmt::format("<p>This account calls <code>{}</code>{}.</p>\n",
                        html_escape(url::redact_userinfo(page.base_url)),
                        page.token_unreadable ? " (its stored token can no longer be read)"
                        : page.verified       ? " (connection verified)"
                                              : " (not yet verified)");
    body += "<p class=\"muted\">Your token is stored encrypted and is never shown again. To change it, enter a new "
            "one below.</p>\n";
  } else {
    body += "<p>This account has no YouTrack instance yet, so its tool calls have nothing to act on. Add one "
            "below.</p>\n";
  }
  // After a refusal, typed holds what was sent and wins over the stored binding, so the user can
  // correct it. The token input is never filled in.
  body += fmt::format(
      "<form method=\"post\" action=\"{}\">\n"
      "<p><label>YouTrack base URL<br><input type=\"url\" name=\"base_url\" required value=\"{}\" "
      "placeholder=\"{}\"></label></p>\n"
      "<p><label>Permanent API token<br><input type=\"password\" name=\"token\" required "
      "autocomplete=\"off\"></label></p>\n"
      "<p><label>Label (optional)<br><input type=\"text\" name=\"label\" value=\"{}\"></label></p>\n"
      "<p><button class=\"primary\" type=\"submit\">Save and test</button></p>\n"
      "</form>\n",
      html_escape(page.form_action),
      html_escape(page.typed ? url::redact_userinfo(page.typed->base_url) : page.base_url),
      html_escape(kExampleBaseUrl), html_escape(page.typed ? page.typed->label : page.label));
  // Forms of their own, since HTML does not allow one form inside another. They send no fields:
  // the session tells the handlers which account is meant.
  if (page.has_instance)
    body += "<form method=\"post\" action=\"/instance/test\"><p><button type=\"submit\">Test connection</button></p>"
            "</form>\n<form method=\"post\" action=\"/instance/remove\"><p><button type=\"submit\">Remove this "
            "instance</button></p></form>\n";
  body += "<p class=\"muted\">Mint a permanent token in YouTrack under Profile &rarr; Account Security &rarr; Tokens, "
          "and give it the YouTrack scope. Saving here checks the token against your instance so a bad token "
          "surfaces now, not at tool-call time.</p>\n";
  body += "<p class=\"muted\"><a href=\"/account\">Back to your account</a></p>\n</div>\n";
  return http::forbid_storing(http::text_response(
      status, templates::framed_page("YouTrack instance - orvane-mcp", body), "text/html; charset=utf-8"));
}

http::Response internal_error(std::string_view step, const Error& error) {
  log::error(kLogTarget, step, {{"error", error.to_string()}});
  return accounts::fault_page(error);
}

http::Response instance_page(const AppState& state, const db::Account& account, unsigned status,
                             std::string_view error, std::string_view notice, std::optional<TypedFields> typed) {
  auto row = db::get_youtrack_instance(state.pool, account.id);
  if (!row) return internal_error("loading youtrack instance", row.error());
  // Decrypts only to learn whether the token still opens, and drops the plaintext at once. Without
  // a binding there is nothing to open, hence the first test.
  const bool unreadable = *row && !open_token(state, **row);
  return page_for(*row, unreadable, status, error, notice, std::move(typed));
}

http::Response instance_form(const AppState& state, http::Request& request) {
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  return instance_page(state, *account, 200, "", "");
}

http::Response instance_set(const AppState& state, http::Request& request) {
  auto form = read_form(request, {{"base_url"}, {"token"}, {"label", false}});
  if (!form) return std::move(form.error());
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());

  // A view into the form, which has to outlive it. All trailing slashes go, so "host/path//" is
  // stored as "host/path".
  std::string_view base_url = text::trim((*form)["base_url"]);
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  // Trimmed so that a line break pasted along with the token does not become part of it.
  const Secret token{std::string(text::trim((*form)["token"]))};
  std::optional<std::string> label;
  // A label that is missing or blank is stored as none, not as an empty string.
  if (auto trimmed = text::trim((*form)["label"]); !trimmed.empty()) label = std::string(trimmed);

  // A refusal keeps the URL (its user information hidden) and the label; the token is asked again.
  auto refuse = [&](std::string_view sentence) {
    return instance_page(state, *account, 400, sentence, "", TypedFields{(*form)["base_url"], (*form)["label"]});
  };
  // Both go on to the HTTP client as C strings; a NUL would cut them short.
  if (base_url.find('\0') != std::string_view::npos || !client::read_base_url(base_url))
    return refuse(fmt::format("Enter the full YouTrack base URL, e.g. {}.", kExampleBaseUrl));
  // Tested after trimming, so a token made of blanks is refused here although read_form let it
  // through.
  if (token.empty()) return refuse("A permanent YouTrack API token is required.");
  if (token.expose().find('\0') != std::string_view::npos)
    return refuse("A YouTrack API token cannot contain a NUL character.");

  auto sealed = state.crypto.encrypt(token.expose());
  if (!sealed) return internal_error("encrypting the YouTrack token", sealed.error());
  // Stored before the probe: a binding that fails its test is kept, and the user can test it again
  // later without entering the token anew.
  if (auto stored = db::upsert_youtrack_instance(state.pool, account->id, base_url, *sealed, label); !stored)
    return internal_error("storing the youtrack instance", stored.error());
  log::info(kLogTarget, "youtrack instance stored for account",
            {{"account_id", account->id}, {"base_url", url::redact_userinfo(base_url)}});

  const InstanceProbe probe = probe_instance(base_url, token.expose(), upstream_client_options(state.config));
  // 200 and not an error status, because the save itself succeeded and only the connection did
  // not.
  if (probe.kind != InstanceProbe::Kind::Connected) return instance_page(state, *account, 200, probe.message(base_url), "");
  if (auto marked = db::mark_youtrack_instance_verified(state.pool, account->id); !marked)
    return internal_error("recording the connection test", marked.error());
  // instance_page loads the row again, so the page already shows the mark recorded just above.
  return instance_page(state, *account, 200, "", fmt::format("Saved and connected as {}.", probe.login_label));
}

http::Response instance_test(const AppState& state, http::Request& request) {
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  auto row = db::get_youtrack_instance(state.pool, account->id);
  if (!row) return internal_error("loading youtrack instance", row.error());
  // Nothing to test, so the browser goes to the page where a binding can be entered.
  if (!*row) return to_instance();
  auto opened = open_token(state, **row);
  // Uses the row already loaded; instance_page would try the token again and log the same failure
  // twice.
  if (!opened) return page_for(*row, true, 200, "", "");
  // Decryption returns whatever bytes were sealed, so they are checked before they go to the
  // client. This one is answered as a server fault.
  if (!text::is_valid_utf8(opened->expose()))
    return internal_error("decoding the stored YouTrack token", Error("the stored YouTrack token is not valid UTF-8"));
  const std::string base_url = (*row)->base_url;
  const InstanceProbe probe = probe_instance(base_url, opened->expose(), upstream_client_options(state.config));
  // A failed test writes nothing, so a verified mark from an earlier success stays in place.
  if (probe.kind != InstanceProbe::Kind::Connected) return instance_page(state, *account, 200, probe.message(base_url), "");
  if (auto marked = db::mark_youtrack_instance_verified(state.pool, account->id); !marked)
    return internal_error("recording the connection test", marked.error());
  return instance_page(state, *account, 200, "", fmt::format("Connected as {}.", probe.login_label));
}

http::Response instance_remove(const AppState& state, http::Request& request) {
  auto account = accounts::signed_in_account(state, request.headers);
  if (!account) return std::move(account.error());
  // Deletes on the first post, with no confirmation step.
  if (auto removed = db::delete_youtrack_instance(state.pool, account->id); !removed)
    return internal_error("removing the youtrack instance", removed.error());
  log::info(kLogTarget, "youtrack instance removed for account", {{"account_id", account->id}});
  return to_instance();
}

// The test and remove paths are also written out as form actions in render, so a change here has
// to be made there too.
http::Router routes(SharedState state) {
  http::Router router;
  router.route("GET", "/instance", state, instance_form);
  router.route("POST", "/instance", state, instance_set);
  router.route("POST", "/instance/test", state, instance_test);
  router.route("POST", "/instance/remove", state, instance_remove);
  return router;
}

}  // namespace orvane::web::pages::instance
