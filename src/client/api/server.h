// The YouTrack server's own version record.
#pragma once

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/server.h"

namespace orvane::api {

ApiResult<models::ServerConfig> get_server_config(const client::Client& client);

}  // namespace orvane::api
