// HTTP status codes as people read them: "401 Unauthorized".
#pragma once

#include <cstdint>
#include <string>

namespace orvane::client {

// The code, a blank and its standard reason phrase, or "<unknown status code>".
std::string status_text(std::uint16_t status);

}  // namespace orvane::client
