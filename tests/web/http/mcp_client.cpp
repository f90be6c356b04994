/*
 * Sends one request to /mcp through the shared raw-socket helpers and repacks the answer as this
 * namespace's own type, whose header lookup compares names exactly and takes the first match.
 */
#include "web/http/mcp_client.h"

#include "web/http/http_fixture.h"

namespace orvane::mcp::testing {

std::string HttpReply::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return "";
}

HttpReply send_mcp(std::uint16_t port, const std::string& method, const std::vector<std::string>& headers,
                   const std::string& body) {
  auto reply = orvane::testing::send_raw(port, orvane::testing::request(method, "/mcp", headers, body));
  return HttpReply{reply.status, std::move(reply.body), std::move(reply.headers)};
}

}  // namespace orvane::mcp::testing
