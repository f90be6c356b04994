// A raw HTTP/1.1 exchange with /mcp of a service on 127.0.0.1, kept apart
// from the fake YouTrack's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::mcp::testing {

struct HttpReply {
  unsigned status = 0;  // 0: no answer
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased

  // The first value of `name` (lower-case), or "".
  std::string header(const std::string& name) const;
};

// `headers` are whole lines without the line end; Host is "localhost".
HttpReply send_mcp(std::uint16_t port, const std::string& method, const std::vector<std::string>& headers,
                   const std::string& body = "");

}  // namespace orvane::mcp::testing
