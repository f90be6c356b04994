/*
 * Shapes what the protocol layer sends to clients, namely the initialize answer, tool records and
 * tool results, and turns a tools/call into something the session can run later. Errors found
 * while preparing are not returned separately: they are wrapped in a call that yields them when
 * run, so the session handles one kind of value. Each outcome passes through one step that decides
 * whether a failure stays a protocol error or becomes a tool result.
 */
#include "mcp/protocol.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"

namespace orvane::mcp {
namespace {

constexpr std::string_view kLogTarget = "orvane_mcp::protocol";

constexpr std::array<std::string_view, 5> kKnownVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                            "2025-11-25", "2026-07-28"};

}  // namespace

bool is_known_protocol_version(std::string_view version) {
  for (std::string_view known : kKnownVersions)
    if (known == version) return true;
  return false;
}

// Returns the table's own entry and not the argument, so the view stays valid after the request
// text is freed.
std::string_view negotiate_protocol_version(std::string_view requested) {
  for (std::string_view known : kKnownVersions)
    if (known == requested) return known;
  return kDefaultProtocolVersion;
}

json::Json initialize_result(const InitializeInfo& info, std::string_view protocol_version) {
  json::Json out = json::Json::object();
  out["protocolVersion"] = std::string(protocol_version);
  out["capabilities"] = json::Json{{"tools", json::Json::object()}};
  out["serverInfo"] = json::Json{{"name", std::string(info.server_name)}, {"version", std::string(info.server_version)}};
  out["instructions"] = std::string(info.instructions);
  return out;
}

json::Json to_json(const ToolRecord& tool) {
  json::Json out = json::Json::object();
  out["name"] = std::string(tool.name);
  out["description"] = std::string(tool.description);
  // A record without a schema is still written with an empty object, so the member is present in
  // each record.
  out["inputSchema"] = tool.input_schema ? *tool.input_schema : json::Json::object();
  return out;
}

CallToolResult CallToolResult::success(std::string text) {
  CallToolResult r;
  r.texts.push_back(std::move(text));
  return r;
}

// Works on a copy, because the overload it calls moves the texts out of its argument.
json::Json to_json(const CallToolResult& result) { return to_json(CallToolResult(result)); }

json::Json to_json(CallToolResult&& result) {
  json::Json content = json::Json::array();
  for (std::string& text : result.texts) {
    json::Json item = json::Json::object();
    item["type"] = "text";
    item["text"] = std::move(text);
    content.push_back(std::move(item));
  }
  json::Json out = json::Json::object();
  // Both members in place before the texts go in: an object's members are a
  // vector that copies them as it grows.
  out["content"] = nullptr;
  out["isError"] = result.is_error;
  out["content"] = std::move(content);
  return out;
}

namespace {

// A decoding failure reaches the client as a tool result marked as an error.
ToolOutcome shaped(ToolOutcome outcome) {
  // Code and prefix must both match. An unknown tool is also -32602, but its message lacks the
  // prefix, so it stays a protocol error.
  if (!outcome && outcome.error().code == kInvalidParams &&
      std::string_view(outcome.error().message).starts_with(kDeserializePrefix)) {
    CallToolResult result;
    result.texts.push_back(std::move(outcome.error().message));
    result.is_error = true;
    return result;
  }
  return outcome;
}

// Wraps an outcome that is already known as a call that ignores its context. Running it moves the
// outcome out, so it is good for one run.
PreparedCall answered(ToolOutcome outcome) {
  return [outcome = shaped(std::move(outcome))](RequestContext) mutable { return std::move(outcome); };
}

}  // namespace

PreparedCall prepare_tools_call(const ServerHandler& server, std::string_view name, const json::Json& arguments,
                                bool as_task) {
  if (as_task) {
    if (server.get_tool(name))
      return answered(std::unexpected(McpError{kInvalidParams, "Tool does not support task-based invocation", std::nullopt}));
    log::info(kLogTarget, fmt::format("Enqueueing task for tool call: {}", name));
    return answered(std::unexpected(McpError{kInternalError, "Task processing not implemented", std::nullopt}));
  }
  McpResult<PreparedCall> call = server.prepare_call(name, arguments);
  // The failure is kept until the call is run, where it comes out like a failure of the tool
  // itself.
  if (!call) return answered(std::unexpected(std::move(call).error()));
  // Only the prepared call is captured, not the server, name or arguments. The call is moved when
  // invoked because its type can be run only as an rvalue, and its outcome is shaped here as well.
  return [call = std::move(*call)](RequestContext context) mutable {
    return shaped(std::move(call)(std::move(context)));
  };
}

}  // namespace orvane::mcp
