/*
 * Maps tool names to routes through a hash table filled from catalogue rows, handing out pointers
 * into the table or copied records.
 */
#include "mcp/router.h"

#include "base/log.h"

namespace orvane::mcp {
namespace {

constexpr std::string_view kLogTarget = "orvane_mcp::protocol";

}  // namespace

bool is_valid_tool_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Router::Router(std::span<const catalog::Tool> tools) {
  for (const catalog::Tool& tool : tools) add(tool);
}

void Router::add(const catalog::Tool& tool) {
  // A bad name is only logged; its route is added all the same.
  if (!is_valid_tool_name(tool.name))
    log::warn(kLogTarget, "tool name does not follow the MCP tool naming rules", {{"name", tool.name}});
  // The key is a view of the row's name, not a copy, so the name's text must outlive the router.
  routes_.insert_or_assign(tool.name, Route{ToolRecord{tool.name, tool.description, tool.input_schema()}, tool});
}

// The pointer is null for an unknown name and otherwise lives as long as its route.
const Route* Router::find(std::string_view name) const {
  auto it = routes_.find(name);
  return it == routes_.end() ? nullptr : &it->second;
}

std::vector<ToolRecord> Router::records() const {
  std::vector<ToolRecord> out;
  out.reserve(routes_.size());
  for (const auto& [name, route] : routes_) out.push_back(route.record);
  return out;
}

}  // namespace orvane::mcp
