#include "web/http/oauth/errors.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"

namespace orvane::web::oauth {

http::Response json_reply(unsigned status, std::string body) {
  return http::text_response(status, std::move(body), "application/json");
}

namespace {

http::Response json_error(unsigned status, std::string_view error, std::string_view description) {
  json::Json body = json::Json::object();
  body["error"] = std::string(error);
  body["error_description"] = std::string(description);
  return json_reply(status, json::compact(body));
}

}  // namespace

http::Response oauth_json_error(unsigned status, std::string_view error, std::string_view description) {
  log::warn(kLogTarget, "oauth error response", {{"error", error}, {"description", description}, {"status", status}});
  return json_error(status, error, description);
}

http::Response server_error(std::string_view step, const Error& error, std::string_view description) {
  log::error(kLogTarget, step, {{"error", error.to_string()}});
  return json_error(500, "server_error", description);
}

http::Response invalid_grant(std::string_view description) {
  return oauth_json_error(400, "invalid_grant", description);
}

http::Response internal_error(std::string_view step, const Error& error) {
  log::error(kLogTarget, step, {{"error", error.to_string()}});
  return http::text_response(500, "Internal Server Error");
}

http::Response bad_request(std::string_view reason) {
  log::warn(kLogTarget, "authorization-server request rejected (400)", {{"reason", reason}});
  return http::text_response(400, "Bad Request: " + std::string(reason));
}

}  // namespace orvane::web::oauth
