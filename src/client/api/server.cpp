/*
 * Reads the server's version and build with one GET, decoded into a ServerConfig.
 */
#include "client/api/server.h"

#include "client/api/records.h"

namespace orvane::api {

ApiResult<models::ServerConfig> get_server_config(const client::Client& client) {
  return get_record<models::ServerConfig>(client, "/api/config?fields=version,build");
}

}  // namespace orvane::api
