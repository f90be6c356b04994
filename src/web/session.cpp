/*
 * Packs a browser session into a signed text token and reads it back. seal writes the set fields
 * as compact JSON, and SessionSigner::sign appends an HMAC-SHA256 of those bytes, giving
 * base64url(payload) + "." + base64url(MAC). open goes the other way: verify checks the MAC first,
 * and only then does read_record parse the payload. The payload is signed but not encrypted, so
 * whoever holds the token can read it. bind uses the same key to derive a short tag for a state
 * string.
 */
#include "web/session.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/text.h"
#include "web/crypto.h"
#include "web/digest.h"

namespace orvane::web::session {
namespace {

using Json = json::Json;

// Used only to refuse duplicates. A new session field has to be added here as well as in
// read_record and seal, or a repeated member of that name would go unnoticed.
constexpr std::string_view kKnownMembers[] = {"return_to",          "account_id", "session_epoch",
                                              "pending_account_id", "issued_at",  "password_binding"};

// Written before a bound state, so a binding can never pass for a session's signature.
constexpr std::string_view kBindingLabel = "session binding\n";

// Absent and null both succeed with an empty optional; only a value of another type is a failure,
// so callers can tell "not set" from "malformed".
Result<std::optional<std::string>> optional_string(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(fmt::format("`{}`: expected a string, found {}", name, json::describe_found(*it)));
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::optional<std::int64_t>> optional_integer(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::int64_t>{};
  auto value = json::as_int64(*it);
  if (!value) return fail(fmt::format("`{}`: expected a 64-bit integer, found {}", name, json::describe_found(*it)));
  return std::optional<std::int64_t>(*value);
}

Result<BrowserSession> read_record(std::string_view payload) {
  ORVANE_TRY_ASSIGN(auto document, json::parse_document(payload));
  const Json& root = *document.root;
  if (!root.is_object()) return fail(fmt::format("expected an object, found {}", json::describe_found(root)));
  for (const auto& repeat : document.repeats) {
    // Only repeats whose `object` is empty are checked against the known names; other repeats, and
    // unknown names, are tolerated.
    if (!repeat.object.empty()) continue;
    for (auto known : kKnownMembers)
      if (repeat.key == known) return fail(fmt::format("duplicate member `{}`", repeat.key));
  }
  BrowserSession session;
  ORVANE_TRY_ASSIGN(session.return_to, optional_string(root, "return_to"));
  ORVANE_TRY_ASSIGN(session.account_id, optional_integer(root, "account_id"));
  // Read without optional_integer because the field is a plain integer: when absent it keeps its
  // default, and null gets no special treatment as "not set".
  if (auto it = root.find("session_epoch"); it != root.end()) {
    auto epoch = json::as_int64(*it);
    if (!epoch)
      return fail(fmt::format("`session_epoch`: expected a 64-bit integer, found {}", json::describe_found(*it)));
    session.session_epoch = *epoch;
  }
  ORVANE_TRY_ASSIGN(session.pending_account_id, optional_integer(root, "pending_account_id"));
  ORVANE_TRY_ASSIGN(session.issued_at, optional_integer(root, "issued_at"));
  ORVANE_TRY_ASSIGN(session.password_binding, optional_string(root, "password_binding"));
  return session;
}

}  // namespace

std::string hmac_sha256(std::string_view key, std::string_view message) { return digest::hmac_sha256(key, message); }

Result<Secret> decode_session_key(std::string_view text, std::string_view variable) {
  return crypto::decode_key_text(text, variable, "session key");
}

std::string SessionSigner::sign(std::string_view payload) const {
  // The MAC covers the raw payload, not its base64url form, so verify has to decode before it can
  // compare.
  return base64::encode_url(payload) + "." + base64::encode_url(hmac_sha256(key_.expose(), payload));
}

std::string SessionSigner::bind(std::string_view state) const {
  // Half the MAC is plenty to tell states apart and is no signature.
  std::string label(kBindingLabel);
  // A payload from seal is a JSON object and begins with '{', while this input begins with the
  // label, so the two never feed the same bytes to the MAC.
  label += state;
  return base64::encode_url(hmac_sha256(key_.expose(), label).substr(0, 16));
}

Result<std::string> SessionSigner::verify(std::string_view token) const {
  // The base64url alphabet has no '.', so the first dot is the end of the payload.
  auto dot = token.find('.');
  if (dot == std::string_view::npos) return fail("malformed session token: missing signature");
  auto payload = base64::decode_url(token.substr(0, dot));
  if (!payload) return fail(std::move(payload).error().context("session token payload is not valid base64url"));
  auto signature = base64::decode_url(token.substr(dot + 1));
  if (!signature) return fail(std::move(signature).error().context("session token signature is not valid base64url"));
  // The payload is returned only after this comparison. Its time does not depend on where the
  // bytes differ.
  if (!crypto::constant_time_equal(*signature, hmac_sha256(key_.expose(), *payload)))
    return fail("session token signature mismatch");
  return std::move(*payload);
}

Result<std::string> BrowserSession::seal(const SessionSigner& signer) const {
  // The JSON writer would replace invalid UTF-8 and so change the path.
  if (return_to && !orvane::text::is_valid_utf8(*return_to))
    return fail(Error("`return_to` is not valid UTF-8").context("serializing browser session"));
  Json object = Json::object();
  if (return_to) object["return_to"] = *return_to;
  if (account_id) object["account_id"] = *account_id;
  // Written even when the optional fields are unset, so a sealed session carries its epoch in
  // every case.
  object["session_epoch"] = session_epoch;
  if (pending_account_id) object["pending_account_id"] = *pending_account_id;
  if (issued_at) object["issued_at"] = *issued_at;
  if (password_binding) object["password_binding"] = *password_binding;
  return signer.sign(json::compact(object));
}

bool BrowserSession::issued_within(std::int64_t lifetime, std::int64_t now) const {
  // The end of the lifetime is exclusive. With lifetime 3600 and now 10000, an issue time of 6401
  // passes (3599) and 6400 fails (3600). A time in the future or none at all fails too.
  return issued_at && *issued_at <= now && now - *issued_at < lifetime;
}

Result<BrowserSession> BrowserSession::open(const SessionSigner& signer, std::string_view token) {
  ORVANE_TRY_ASSIGN(auto payload, signer.verify(token));
  return with_context(read_record(payload), "deserializing browser session");
}

}  // namespace orvane::web::session
