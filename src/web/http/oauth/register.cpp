/*
 * Registers a client in two stages: the JSON body is decoded into a RegisterRequest, then its
 * values are checked and stored. Decoding judges shape alone and fails with a BodyRejection, which
 * post_register sends as plain text; register_client judges the values and answers in OAuth JSON.
 * Nothing is stored until the checks have passed, so one bad redirect URI refuses the whole
 * registration.
 */
#include "web/http/oauth/register.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "web/crypto.h"
#include "web/db/oauth.h"
#include "web/http/oauth/errors.h"
#include "web/http/oauth/extract.h"

namespace orvane::web::oauth {
namespace {

using Rejected = std::unexpected<BodyRejection>;

Rejected shape_error(std::string message) {
  return Rejected(BodyRejection{422, "Failed to deserialize the JSON body into the target type: " + std::move(message)});
}

std::string invalid_type(std::string_view path, const json::Json& found, std::string_view expected) {
  return fmt::format("{}: invalid type: {}, expected {}", path, json::describe_found(found), expected);
}

// Stops at the first element that is not a string and names it by index, such as
// "redirect_uris[1]". An empty array is accepted here and refused later by register_client.
std::expected<std::vector<std::string>, std::string> read_uris(const json::Json& value, const std::string& path) {
  if (!value.is_array()) return std::unexpected(invalid_type(path, value, "a sequence"));
  std::vector<std::string> uris;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) return std::unexpected(invalid_type(fmt::format("{}[{}]", path, i), value[i], "a string"));
    uris.push_back(value[i].get<std::string>());
  }
  return uris;
}

std::expected<std::optional<std::string>, std::string> read_name(const json::Json& value, const std::string& path) {
  // An explicit null counts the same as a missing name.
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return std::unexpected(invalid_type(path, value, "a string or null"));
  return std::optional<std::string>(value.get<std::string>());
}

}  // namespace

std::expected<RegisterRequest, BodyRejection> decode_register_request(std::string_view body) {
  auto parsed = json::parse_document(body);
  if (!parsed) return Rejected(BodyRejection{400, "Failed to parse the request body as JSON: " + parsed.error().to_string()});
  const json::Json& root = *parsed->root;
  RegisterRequest request;
  if (root.is_object()) {
    // Repeats are looked up in the parser's own list, because the parsed object holds one value
    // per key. Those of other members, or inside nested objects, do not matter, as these values
    // are not read.
    for (const auto& repeat : parsed->repeats) {
      if (repeat.object.empty() && (repeat.key == "redirect_uris" || repeat.key == "client_name"))
        return shape_error(fmt::format("duplicate field `{}` at line {} column {}", repeat.key,
                                       repeat.position.line, repeat.position.column));
    }
    // A missing member leaves the list empty, so the client gets the 400 of register_client rather
    // than a 422 from here.
    if (auto it = root.find("redirect_uris"); it != root.end()) {
      auto uris = read_uris(*it, "redirect_uris");
      if (!uris) return shape_error(uris.error());
      request.redirect_uris = std::move(*uris);
    }
    if (auto it = root.find("client_name"); it != root.end()) {
      auto name = read_name(*it, "client_name");
      if (!name) return shape_error(name.error());
      request.client_name = std::move(*name);
    }
    return request;
  }
  if (root.is_array()) {
    if (root.size() > 2) return shape_error(fmt::format("invalid length {}, expected at most 2 elements", root.size()));
    if (root.size() > 0) {
      auto uris = read_uris(root[0], "[0]");
      if (!uris) return shape_error(uris.error());
      request.redirect_uris = std::move(*uris);
    }
    if (root.size() > 1) {
      auto name = read_name(root[1], "[1]");
      if (!name) return shape_error(name.error());
      request.client_name = std::move(*name);
    }
    return request;
  }
  return shape_error(fmt::format("invalid type: {}, expected struct RegisterRequest", json::describe_found(root)));
}

// The first flaw found is the one reported, so a URI with both a space and a fragment is answered
// with the message about spaces.
std::optional<std::string_view> redirect_uri_flaw(std::string_view uri) {
  if (url::holds_blank_or_control(uri)) return "redirect_uri must not hold control characters or spaces";
  if (uri.find('#') != std::string_view::npos) return "redirect_uri must not hold a fragment";
  if (!url::is_absolute_uri_with_host(uri)) return "redirect_uri must be an absolute URI with a host (RFC 3986)";
  return std::nullopt;
}

bool is_allowed_redirect(std::string_view uri) {
  // Comes before the parse below, so that the host is read only from text that a parser has no
  // reason to alter.
  if (redirect_uri_flaw(uri)) return false;
  for (auto allowed : ALLOWED_CALLBACK_URLS)
    if (uri == allowed) return true;
  auto parsed = url::parse(uri);
  if (!parsed || parsed->scheme != "http") return false;
  return parsed->host == "127.0.0.1" || parsed->host == "localhost" || parsed->host == "[::1]";
}

http::Response register_client(const AppState& state, const RegisterRequest& request) {
  // The count is bounded before the loop, so the work per request stays bounded as well.
  if (request.redirect_uris.empty())
    return oauth_json_error(400, "invalid_redirect_uri", "at least one redirect_uri is required");
  if (request.redirect_uris.size() > kMaxRedirectUris)
    return oauth_json_error(400, "invalid_client_metadata",
                            fmt::format("at most {} redirect_uris are allowed", kMaxRedirectUris));
  for (const auto& uri : request.redirect_uris) {
    // Measured in bytes, unlike the client name below, which is counted in code points.
    if (uri.size() > kMaxRedirectUriBytes)
      return oauth_json_error(400, "invalid_client_metadata",
                              fmt::format("a redirect_uri may be at most {} bytes long", kMaxRedirectUriBytes));
    // is_allowed_redirect repeats this test but returns a plain false; asking here first lets the
    // reply name the exact flaw.
    if (auto flaw = redirect_uri_flaw(uri)) return oauth_json_error(400, "invalid_redirect_uri", *flaw);
    if (!is_allowed_redirect(uri))
      return oauth_json_error(400, "invalid_redirect_uri",
                              "redirect_uri is not an allowed callback (Claude callback or loopback)");
  }
  // An absent name skips the check, and an empty one passes it and is stored as given.
  if (request.client_name && text::code_point_count(*request.client_name) > kMaxClientNameLength)
    return oauth_json_error(400, "invalid_client_metadata",
                            fmt::format("client_name may be at most {} characters long", kMaxClientNameLength));
  Secret client_id = crypto::generate_token();
  json::Json uris = json::Json::array();
  for (const auto& uri : request.redirect_uris) uris.push_back(uri);
  // The strings came from a parsed JSON body, so writing them back cannot fail.
  const std::string uris_text = json::compact(uris);
  auto inserted = db::insert_oauth_client(state.pool, client_id.expose(), std::nullopt, uris_text,
                                          request.client_name, std::nullopt);
  // Returning here keeps the client from receiving an id that was not stored.
  if (!inserted)
    return server_error("registering client", inserted.error(),
                        "the client could not be registered because of a fault on the service's side; try again "
                        "later");
  log::info(kLogTarget, "registered oauth client",
            {{"client_id", client_id.expose()}, {"client_name", request.client_name.value_or("")}});
  json::Json reply = json::Json::object();
  reply["client_id"] = std::string(client_id.expose());
  // The same array that was serialized for the store, so the client sees its URIs in the order it
  // sent them.
  reply["redirect_uris"] = uris;
  // Only what was registered: clients validate a present member as a string.
  if (request.client_name) reply["client_name"] = *request.client_name;
  // No secret is issued, so the client identifies itself at the token endpoint by its id and
  // proves a code with its PKCE verifier.
  reply["token_endpoint_auth_method"] = "none";
  reply["grant_types"] = json::Json::array({"authorization_code", "refresh_token"});
  reply["response_types"] = json::Json::array({"code"});
  return http::forbid_storing(json_reply(201, json::compact(reply)));
}

http::Response post_register(const AppState& state, http::Request& request) {
  // Checked before the body is read as JSON, so a form post gets 415 and not a parse error.
  if (!has_json_content_type(request.headers))
    return http::text_response(415, "Expected request with `Content-Type: application/json`");
  auto decoded = decode_register_request(request.body.text());
  if (!decoded) return http::text_response(decoded.error().status, decoded.error().text);
  return register_client(state, *decoded);
}

}  // namespace orvane::web::oauth
