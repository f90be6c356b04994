/*
 * Implements the header list and the ready-made answers. Headers is a plain vector searched from
 * front to back, so lookups cost a scan, while order and repeated names survive until set replaces
 * them. The answer helpers build on each other: busy_response extends text_response.
 */
#include "web/http/message.h"

#include <algorithm>

#include "base/text.h"

namespace orvane::web::http {

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : items_)
    if (text::ascii_iequals(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::size_t Headers::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(items_.begin(), items_.end(), [&](const Header& h) { return text::ascii_iequals(h.first, name); }));
}

// Erasing comes first because the comparison reads name, which add then moves from. The new value
// lands at the end, not in the old position.
void Headers::set(std::string name, std::string value) {
  std::erase_if(items_, [&](const Header& h) { return text::ascii_iequals(h.first, name); });
  add(std::move(name), std::move(value));
}

Response text_response(unsigned status, std::string body, std::string content_type) {
  Response response;
  response.status = status;
  response.headers.add("content-type", std::move(content_type));
  response.body = std::move(body);
  return response;
}

Response busy_response() {
  Response response = text_response(503, "Service Unavailable");
  response.headers.add("retry-after", "1");
  return response;
}

// Uses set, so a cache-control the handler chose is replaced, not joined by a second one.
Response forbid_storing(Response response) {
  response.headers.set("cache-control", "no-store");
  response.headers.set("pragma", "no-cache");
  return response;
}

}  // namespace orvane::web::http
