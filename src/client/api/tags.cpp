#include "client/api/tags.h"

#include "client/api/records.h"

namespace orvane::api {

ApiResult<std::vector<models::Tag>> list_tags(const client::Client& client) {
  return fetch_all_records<models::Tag>(client, "/api/tags?fields=id,name");
}

}  // namespace orvane::api
