#include "web/http/framing.h"

#include <vector>

#include "base/text.h"

namespace orvane::web::http {
namespace {

Response bad_request() { return text_response(400, "Bad Request"); }

// The codings of every Transfer-Encoding field, in order, empty list elements dropped.
std::vector<std::string_view> transfer_codings(const Headers& headers) {
  std::vector<std::string_view> codings;
  for (const auto& [name, value] : headers.items()) {
    if (!text::ascii_iequals(name, "transfer-encoding")) continue;
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      std::string_view coding = text::trim_blanks(rest.substr(0, comma));
      if (!coding.empty()) codings.push_back(coding);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return codings;
}

std::optional<Response> check_transfer_encoding(unsigned version, const Headers& headers) {
  if (headers.count("transfer-encoding") == 0) return std::nullopt;
  if (version < 11 || headers.count("content-length") > 0) return bad_request();
  const std::vector<std::string_view> codings = transfer_codings(headers);
  if (codings.empty() || !text::ascii_iequals(codings.back(), "chunked")) return bad_request();
  for (std::size_t i = 0; i + 1 < codings.size(); ++i)
    if (text::ascii_iequals(codings[i], "chunked")) return bad_request();
  if (codings.size() > 1) return text_response(501, "Not Implemented");
  return std::nullopt;
}

}  // namespace

std::optional<Response> check_head(unsigned version, std::string_view target, const Headers& headers) {
  if (auto refused = check_transfer_encoding(version, headers)) return refused;
  const std::size_t hosts = headers.count("host");
  if (hosts > 1 || (hosts == 0 && version >= 11)) return bad_request();
  if (target.size() > kTargetLimit) return text_response(414, "URI Too Long");
  return std::nullopt;
}

Response oversized_head(std::string_view received) {
  if (received.find('\n') == std::string_view::npos) return text_response(414, "URI Too Long");
  return text_response(431, "Request Header Fields Too Large");
}

}  // namespace orvane::web::http
