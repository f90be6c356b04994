#include "mcp/router.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "mcp/args/json_schema.h"

namespace orvane::mcp {
namespace {

constexpr std::string_view kLogTarget = "orvane_mcp::protocol";

struct SchemaCache {
  std::shared_mutex mutex;
  std::unordered_map<std::type_index, std::shared_ptr<const json::Json>> schemas;
};

SchemaCache& schema_cache() {
  static SchemaCache cache;
  return cache;
}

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
  if (!is_valid_tool_name(tool.name))
    log::warn(kLogTarget, "tool name does not follow the MCP tool naming rules", {{"name", tool.name}});
  routes_.insert_or_assign(tool.name, Route{ToolRecord{tool.name, tool.description, tool.input_schema()}, tool});
}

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

std::shared_ptr<const json::Json> cached_input_schema(std::type_index type, std::string_view (*record_name)(),
                                                      json::Json (*generate)()) {
  SchemaCache& cache = schema_cache();
  {
    std::shared_lock lock(cache.mutex);
    if (auto it = cache.schemas.find(type); it != cache.schemas.end()) return it->second;
  }
  auto published = schema::publish(generate());
  if (!published) {
    const std::string_view name = record_name();
    std::fprintf(stderr, "argument record %.*s has no usable input schema: %s\n", static_cast<int>(name.size()),
                 name.data(), published.error().message().c_str());
    std::abort();
  }
  auto shared = std::make_shared<const json::Json>(std::move(*published));
  std::unique_lock lock(cache.mutex);
  // Another thread may have generated it meanwhile; keep the first.
  return cache.schemas.emplace(type, std::move(shared)).first->second;
}

}  // namespace orvane::mcp
