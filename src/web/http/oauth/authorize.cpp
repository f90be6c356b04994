/*
 * Answers the OAuth authorization endpoint: get_authorize decodes the query and authorize takes it
 * through client, redirect URI, sign-in and consent to an authorization code. The order is the
 * rule to keep: until the redirect URI is verified, errors are shown to the browser, since
 * redirecting to an unverified address would make the service an open redirector. Consent needs no
 * stored record: the page carries the request's parameters in hidden fields with a signed token
 * over them, and the approval is accepted when the token recomputed from what came back is the
 * same.
 */
#include "web/http/oauth/authorize.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"
#include "web/crypto.h"
#include "web/db/common.h"
#include "web/http/accounts.h"
#include "web/http/oauth/errors.h"
#include "web/http/oauth/extract.h"
#include "web/http/oauth/register.h"
#include "web/http/responses.h"
#include "web/http/templates.h"
#include "web/session.h"

namespace orvane::web::oauth {
namespace {

// The order is a contract with get_authorize, which moves the decoded values by index into
// AuthorizeParams. A name inserted or moved here must move there too, or values land in the wrong
// members.
constexpr std::array<std::string_view, 9> kFields = {
    "response_type", "client_id", "redirect_uri", "code_challenge", "code_challenge_method",
    "state",         "scope",     "consent",      "consent_token"};

// Each value with its length, so that no two parameter sets join to one text.
void bind(std::string& out, const std::optional<std::string>& value) {
  // An absent value becomes "-;" and an empty one "0:;", so the two sign differently.
  if (!value) {
    out += "-;";
    return;
  }
  // For example "S256" becomes "4:S256;", and a value "a;1:b" becomes "5:a;1:b;", which cannot be
  // read as two values.
  out += fmt::format("{}:{};", value->size(), *value);
}

}  // namespace

// Fails closed: text that is not a JSON array matches nothing, and neither does an array with an
// entry that is not a string, even after a match, so ["a", 1] refuses "a". The comparison is
// exact, with no URL normalisation; a trailing slash makes a different URI.
bool client_registered_redirect(std::string_view redirect_uris, std::string_view uri) {
  auto parsed = json::parse(redirect_uris);
  if (!parsed || !parsed->is_array()) return false;
  bool found = false;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return false;
    if (item.get_ref<const std::string&>() == uri) found = true;
  }
  return found;
}

// Call only with a redirect URI already verified for the client, because the browser is sent
// there. The client's state is echoed when it sent one, so it can match the error to its request.
http::Response redirect_error(std::string_view redirect_uri, std::string_view error,
                              const std::optional<std::string>& state) {
  log::warn(kLogTarget, "redirecting oauth error to client", {{"error", error}});
  std::vector<QueryParam> params{std::pair{std::string("error"), std::string(error)}};
  if (state) params.emplace_back(std::pair{std::string("state"), *state});
  return redirect_with_cookie(append_query(redirect_uri, params), std::nullopt);
}

// Binds the token to the account, its session epoch and each parameter the consent page shows or
// carries. Changing one of them, say a wider scope, or a new epoch makes an earlier token useless.
// consent and consent_token stay out, as they are absent when the page is first rendered.
std::string consent_token(const AppState& state, const db::Account& account, const AuthorizeParams& params) {
  std::string binding = fmt::format("consent;{};{};", account.id, account.session_epoch);
  bind(binding, params.response_type);
  bind(binding, params.client_id);
  bind(binding, params.redirect_uri);
  bind(binding, params.code_challenge);
  bind(binding, params.code_challenge_method);
  bind(binding, params.state);
  bind(binding, params.scope);
  std::string signed_text = state.signer.sign(binding);
  // Keeps only what follows the last dot; the rest is not needed, since authorize recomputes the
  // token to compare it. Without a dot, npos + 1 wraps to 0 and the whole text is kept.
  return signed_text.substr(signed_text.rfind('.') + 1);
}

http::Response render_consent(const db::OAuthClient& client, const AuthorizeParams& params,
                              std::string_view consent_token) {
  templates::ConsentTemplate page;
  page.client_name = client.client_name.value_or("An application");
  // These fallbacks are for display only. An absent scope stays absent in the hidden fields and in
  // the token.
  page.scope = params.scope.value_or("offline_access");
  const std::pair<std::string_view, const std::optional<std::string>*> carried[] = {
      {"response_type", &params.response_type},
      {"client_id", &params.client_id},
      {"redirect_uri", &params.redirect_uri},
      {"code_challenge", &params.code_challenge},
      {"code_challenge_method", &params.code_challenge_method},
      {"state", &params.state},
      {"scope", &params.scope},
  };
  // Absent values are left out rather than sent empty: an empty string read back would bind as
  // "0:;" instead of "-;", and the approval would not match its token.
  for (const auto& [name, value] : carried)
    if (*value) page.hidden.push_back({std::string(name), **value});
  page.hidden.push_back({"consent_token", std::string(consent_token)});
  http::Response response = templates::render(200, page);
  // The approval button must not be clickable inside another site's frame.
  response.headers.set("x-frame-options", "DENY");
  response.headers.set("content-security-policy", "frame-ancestors 'none'");
  return response;
}

http::Response authorize(const AppState& state, const AuthorizeParams& params,
                         const std::optional<std::string>& raw_query, const http::Headers& headers) {
  if (!params.client_id) return bad_request("missing client_id");
  if (!params.redirect_uri) return bad_request("missing redirect_uri");
  auto loaded = db::get_oauth_client(state.pool, *params.client_id);
  // The outer result tells a failed read, an internal error, from a read that found no such
  // client, which is the caller's mistake.
  if (!loaded) return internal_error("loading client", loaded.error());
  if (!*loaded) return bad_request("unknown client_id");
  const db::OAuthClient& client = **loaded;
  const std::string& redirect_uri = *params.redirect_uri;
  // Both checks must pass, so a URI in the client's stored list is still refused when
  // is_allowed_redirect rejects it.
  if (!client_registered_redirect(client.redirect_uris, redirect_uri) || !is_allowed_redirect(redirect_uri))
    return bad_request("redirect_uri does not exactly match a registered, allowed callback");

  // The redirect URI is verified: errors from here on go back to the client.
  if (params.response_type != "code") return redirect_error(redirect_uri, "unsupported_response_type", params.state);
  // PKCE is mandatory and only with S256; leaving the method out is refused, not read as "plain".
  // Past this line code_challenge has a value, which is what gets stored with the code.
  if (params.code_challenge_method != "S256" || !params.code_challenge)
    return redirect_error(redirect_uri, "invalid_request", params.state);

  auto signed_in = accounts::current_account(state, headers);
  if (!signed_in) return accounts::session_read_fault(signed_in.error());
  const std::optional<db::Account>& account = *signed_in;
  if (!account) {
    session::BrowserSession pending;
    // Keeps the query exactly as it came, so the request can be resumed after sign-in with the
    // same encoding and parameters. The text is sealed into the cookie with the signer.
    if (raw_query) pending.return_to = "/authorize?" + *raw_query;
    auto sealed = pending.seal(state.signer);
    if (!sealed) return internal_error("sealing session", sealed.error());
    log::info(kLogTarget, "browser is not signed in; redirecting to the local sign-in page",
              {{"client_id", client.client_id}});
    return redirect_with_cookie("/login", *sealed);
  }

  const std::string expected_token = consent_token(state, *account, params);
  // No consent field means the first visit, so the page is shown. Any value but "granted" is a
  // denial and needs no token check, because it gives nothing away.
  if (!params.consent) return render_consent(client, params, expected_token);
  if (*params.consent != "granted") return redirect_error(redirect_uri, "access_denied", params.state);
  // An approval that did not come from this session's consent page (a crafted
  // or bookmarked link) is asked again rather than honoured.
  if (!params.consent_token || !crypto::constant_time_equal(*params.consent_token, expected_token))
    return render_consent(client, params, expected_token);

  Secret code = crypto::generate_token();
  const std::int64_t now = db::now_unix(state.pool);
  // Only the hash of the code is stored; the plain code leaves in the redirect below. The row ties
  // it to the client, account, redirect URI and challenge, and expires kAuthorizationCodeLifetime
  // after now. Inserting before redirecting means the client never receives a code that was not
  // stored.
  auto inserted = db::insert_authorization_code(state.pool, crypto::sha256_hex(code.expose()), client.client_id,
                                                account->id, redirect_uri, params.code_challenge, params.scope,
                                                now + kAuthorizationCodeLifetime);
  if (!inserted) return internal_error("issuing authorization code", inserted.error());
  log::info(kLogTarget, "consent granted; issued authorization code",
            {{"account_id", account->id}, {"client_id", client.client_id}});
  std::vector<QueryParam> reply{std::pair{std::string("code"), std::string(code.expose())}};
  if (params.state) reply.emplace_back(std::pair{std::string("state"), *params.state});
  return redirect_with_cookie(append_query(redirect_uri, reply), std::nullopt);
}

http::Response get_authorize(const AppState& state, http::Request& request) {
  // Cuts the query from the target because request.query is empty both for no "?" and for nothing
  // after it. Here the first gives no raw_query and the second an empty one.
  auto question = request.target.find('?');
  std::optional<std::string> raw_query;
  if (question != std::string::npos) raw_query = request.target.substr(question + 1);
  auto fields = decode_fields(raw_query.value_or(""), kFields);
  if (!fields) return http::text_response(400, "Failed to deserialize query string: " + fields.error().message());
  auto& f = *fields;
  AuthorizeParams params{std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]), std::move(f[4]),
                         std::move(f[5]), std::move(f[6]), std::move(f[7]), std::move(f[8])};
  return authorize(state, params, raw_query, request.headers);
}

}  // namespace orvane::web::oauth
