// The MCP protocol layer's values: what a server answers to initialize, its
// tool records and tool results, the request context of a call, and the
// interface a server implements for the session (mcp/session.h) to drive.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "mcp/error.h"

namespace orvane::client {
class ReplyBudget;
}

namespace orvane::mcp {

// The version answered when a client asks for none, or for one not known here.
inline constexpr std::string_view kDefaultProtocolVersion = "2025-11-25";

// The requested version when it is one of the known ones, otherwise the default.
std::string_view negotiate_protocol_version(std::string_view requested);
bool is_known_protocol_version(std::string_view version);

struct InitializeInfo {
  std::string_view server_name;
  std::string_view server_version;
  std::string_view instructions;
};

// The initialize result: protocolVersion, capabilities (tools only),
// serverInfo and instructions.
json::Json initialize_result(const InitializeInfo& info, std::string_view protocol_version);

// A tool as clients see it. The texts are static; the schema is shared.
struct ToolRecord {
  std::string_view name;
  std::string_view description;
  std::shared_ptr<const json::Json> input_schema;
};

// {"name", "description", "inputSchema"}, in that order.
json::Json to_json(const ToolRecord& tool);

// A tool's answer: text items and the error mark.
struct CallToolResult {
  std::vector<std::string> texts;
  bool is_error = false;

  // One text item, not an error.
  static CallToolResult success(std::string text);
};

// {"content": [{"type": "text", "text": ...}, ...], "isError": ...}
json::Json to_json(const CallToolResult& result);
// The same, its texts moved in, not copied.
json::Json to_json(CallToolResult&& result);

using ToolOutcome = McpResult<CallToolResult>;

// Values attached to a request, at most one per type.
class Extensions {
 public:
  template <class T>
  void insert(T value) {
    values_[std::type_index(typeid(T))] = std::make_shared<const std::any>(std::move(value));
  }
  template <class T>
  const T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::any_cast<T>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<const std::any>> values_;
};

// The parts of the HTTP request that carried a call (HTTP mode only); its
// own extensions hold what the request's middleware attached.
struct HttpRequestParts {
  std::string method;
  std::string target;
  Extensions extensions;
};

// The extension of a call's RequestContext that its YouTrack replies are
// charged to (HTTP mode: the call's place in the service's ledger).
using CallReplies = std::shared_ptr<client::ReplyBudget>;

// What a tool call gets from the transport besides its arguments. Copies are
// cheap and share nothing mutable.
struct RequestContext {
  Extensions extensions;
};

// A tool call whose arguments are decoded into its tool's record: running it
// needs nothing of the message it was read from, which may be freed first.
// Running it (`std::move(call)(context)`) spends the record of a write tool,
// which so runs once; a read-only tool's runs on a copy and may run again.
// Either runs while the server that prepared it lives.
using PreparedCall = std::move_only_function<ToolOutcome(RequestContext) &&>;

// What a session asks of the server it serves. Every method may be called
// from several threads at once.
class ServerHandler {
 public:
  virtual ~ServerHandler() = default;
  virtual InitializeInfo get_info() const = 0;
  virtual std::optional<ToolRecord> get_tool(std::string_view name) const = 0;
  virtual std::vector<ToolRecord> list_tools() const = 0;
  // Finds the tool and decodes `arguments` (null: none) into its record; the
  // call holds that record and nothing of `arguments`.
  virtual McpResult<PreparedCall> prepare_call(std::string_view name, const json::Json& arguments) const = 0;
};

// The message prefix of an arguments-decoding failure; such a -32602 error
// reaches the client as a tool result marked as an error.
inline constexpr std::string_view kDeserializePrefix = "failed to deserialize parameters:";

// tools/call as the protocol layer reads it: task requests refused, the
// call prepared by the server, and a decoding failure turned into an isError
// result. What it returns holds nothing of `arguments`.
PreparedCall prepare_tools_call(const ServerHandler& server, std::string_view name, const json::Json& arguments,
                                bool as_task);

}  // namespace orvane::mcp
