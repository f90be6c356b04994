/*
 * Answers the two discovery requests with JSON built afresh from the configuration. The request is
 * left unread, so a Host header cannot change the advertised addresses.
 */
#include "web/http/oauth/metadata.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "web/http/oauth/errors.h"

namespace orvane::web::oauth {
namespace {

// Starts from an explicit array, so a single item still comes out as a JSON array.
json::Json list(std::initializer_list<const char*> items) {
  json::Json out = json::Json::array();
  for (const char* item : items) out.push_back(item);
  return out;
}

}  // namespace

http::Response protected_resource_metadata(const AppState& state, http::Request&) {
  const std::string& base = state.config.public_base_url();
  json::Json doc = json::Json::object();
  doc["resource"] = base;
  // The same text as "issuer" below, so a client going from one document to the other finds the
  // server it was sent to.
  doc["authorization_servers"] = json::Json::array({base});
  doc["bearer_methods_supported"] = list({"header"});
  doc["scopes_supported"] = list({"offline_access"});
  return json_reply(200, json::compact(doc));
}

http::Response authorization_server_metadata(const AppState& state, http::Request&) {
  const HttpConfig& config = state.config;
  json::Json doc = json::Json::object();
  doc["issuer"] = config.public_base_url();
  doc["authorization_endpoint"] = config.public_url("authorize");
  doc["token_endpoint"] = config.public_url("token");
  doc["registration_endpoint"] = config.public_url("register");
  doc["response_types_supported"] = list({"code"});
  // These must match the grant types that the token endpoint dispatches on; a new grant needs both
  // changed.
  doc["grant_types_supported"] = list({"authorization_code", "refresh_token"});
  doc["code_challenge_methods_supported"] = list({"S256"});
  doc["token_endpoint_auth_methods_supported"] = list({"none"});
  doc["scopes_supported"] = list({"offline_access"});
  return json_reply(200, json::compact(doc));
}

}  // namespace orvane::web::oauth
