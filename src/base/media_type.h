// The media type named by a Content-Type value or an Accept entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::media_type {

// "type/subtype" with ASCII letters lower-cased: the value up to its first
// ';' (the parameters), without the blanks (space, tab) around it.
std::string essence(std::string_view value);

// The essence of each comma-separated entry of an Accept value, in order.
std::vector<std::string> accepted(std::string_view accept);

}  // namespace orvane::media_type
