// The tool router: wire name to route, a route being the tool's record (what
// clients see) and its catalogue row (what a call runs). A router is built
// once from catalogue rows and never changed afterwards.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "mcp/args/arg_record.h"
#include "mcp/catalog.h"
#include "mcp/protocol.h"

namespace orvane::mcp {

struct Route {
  ToolRecord record;
  catalog::Tool tool;
};

class Router {
 public:
  Router() = default;
  // One route per row.
  explicit Router(std::span<const catalog::Tool> tools);

  // Makes the tool's record (the shared schema of its argument record) and
  // adds its route. Warns when the name breaks MCP's rules for tool names; a
  // later route of the same name replaces the earlier one.
  void add(const catalog::Tool& tool);
  // Exact, byte for byte.
  const Route* find(std::string_view name) const;
  // Copies of every route's record, in no particular order.
  std::vector<ToolRecord> records() const;
  std::size_t size() const { return routes_.size(); }

 private:
  std::unordered_map<std::string_view, Route> routes_;
};

// 1 to 128 characters, each an ASCII letter, digit, "_", "-" or ".".
bool is_valid_tool_name(std::string_view name);

}  // namespace orvane::mcp
