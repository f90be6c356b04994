// Tags the account can see.
#pragma once

#include <vector>

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/issue.h"

namespace orvane::api {

ApiResult<std::vector<models::Tag>> list_tags(const client::Client& client);

}  // namespace orvane::api
