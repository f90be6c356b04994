// The JSON-RPC error object with which a request that does not succeed is
// answered, and the two constructors the tools use for their failures.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json.h"

namespace orvane::mcp {

// JSON-RPC 2.0 error codes.
inline constexpr std::int32_t kParseError = -32700;
inline constexpr std::int32_t kInvalidRequest = -32600;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kInternalError = -32603;

struct McpError {
  std::int32_t code = kInternalError;
  std::string message;
  // Never set by this program's own errors; left out of the JSON when absent.
  std::optional<json::RawValue> data;

  bool operator==(const McpError&) const = default;
};

template <class T>
using McpResult = std::expected<T, McpError>;

// {"code": ..., "message": ...} and "data" only when present.
json::Json to_json(const McpError& error);

}  // namespace orvane::mcp

namespace orvane::mcp::error {

// -32602 with the caller's message.
McpError invalid_params(std::string message);

McpError internal_error_text(std::string message);

// -32603 whose message is the failure's own display text: a text as it is, or
// what the value's message() gives (ApiError, Error, std::error_code, ...).
// Causes are not appended.
template <class E>
McpError internal_error(E failure) {
  if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    return internal_error_text(std::string(std::string_view(failure)));
  } else {
    static_assert(requires { { failure.message() } -> std::convertible_to<std::string>; },
                  "internal_error needs a text or a value with message()");
    return internal_error_text(std::string(failure.message()));
  }
}

}  // namespace orvane::mcp::error
