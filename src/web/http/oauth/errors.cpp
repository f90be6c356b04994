/*
 * Turns refusals and faults into HTTP replies and logs them. A refused request passes through
 * oauth_json_error or bad_request, which log a warning with the text the client also gets. A fault
 * passes through server_error, internal_error or token_internal_error, which log the cause as an
 * error and keep it out of the reply; db::is_busy then picks a 503 that invites a retry over a
 * 500.
 */
#include "web/http/oauth/errors.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"
#include "web/db/pool.h"

namespace orvane::web::oauth {

http::Response json_reply(unsigned status, std::string body) {
  return http::text_response(status, std::move(body), "application/json");
}

namespace {

// Does not log, so server_error can use it after its own error event without a second one.
http::Response json_error(unsigned status, std::string_view error, std::string_view description) {
  json::Json body = json::Json::object();
  body["error"] = std::string(error);
  body["error_description"] = std::string(description);
  return json_reply(status, json::compact(body));
}

constexpr std::string_view kBusyDescription =
    "the service's database stayed busy (a backup, or many writes at once); try again shortly";

}  // namespace

http::Response temporarily_unavailable(unsigned status, std::string_view description) {
  http::Response reply = oauth_json_error(status, "temporarily_unavailable", description);
  reply.headers.add("retry-after", "1");
  return reply;
}

http::Response oauth_json_error(unsigned status, std::string_view error, std::string_view description) {
  log::warn(kLogTarget, "oauth error response", {{"error", error}, {"description", description}, {"status", status}});
  return json_error(status, error, description);
}

http::Response server_error(std::string_view step, const Error& error, std::string_view description) {
  log::error(kLogTarget, step, {{"error", error.to_string()}});
  // The busy branch goes through oauth_json_error, so it logs a warning on top of the error above.
  if (db::is_busy(error)) return temporarily_unavailable(503, kBusyDescription);
  return json_error(500, "server_error", description);
}

http::Response invalid_grant(std::string_view description) {
  return oauth_json_error(400, "invalid_grant", description);
}

http::Response internal_error(std::string_view step, const Error& error) {
  log::error(kLogTarget, step, {{"error", error.to_string()}});
  if (db::is_busy(error)) return http::busy_response();
  return http::text_response(500, "Internal Server Error");
}

http::Response token_internal_error(std::string_view step, const Error& error) {
  // Tested before logging, because internal_error logs the step itself and would otherwise record
  // it twice.
  if (!db::is_busy(error)) return internal_error(step, error);
  log::error(kLogTarget, step, {{"error", error.to_string()}});
  return temporarily_unavailable(503, kBusyDescription);
}

http::Response bad_request(std::string_view reason) {
  log::warn(kLogTarget, "authorization-server request rejected (400)", {{"reason", reason}});
  return http::text_response(400, "Bad Request: " + std::string(reason));
}

}  // namespace orvane::web::oauth
