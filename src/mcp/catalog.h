// The table of the tools this program offers, one row per tool: wire name,
// the description an AI client reads before calling, the dispatch mode that
// decides what `dry_run` does, the argument record and the logic. The router,
// the published input schemas and every listing come from these rows; the
// rows themselves are written in mcp/catalog.cpp.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "mcp/args/arg_record.h"
#include "mcp/protocol.h"

namespace orvane::mcp {

class OrvaneMcpServer;

namespace catalog {

enum class DispatchMode {
  read_only,             // dry_run true is refused; nothing is sent
  mutation,              // dry_run true is answered with the envelope; the logic does not run
  previewable_mutation,  // the logic runs and previews itself
};

// One tool. The functions stand for the tool's argument record and logic, so
// rows of different records fit in one table (see `tool_row` in mcp/server.h).
struct Tool {
  std::string_view name;
  std::string_view description;
  DispatchMode mode;
  // The argument record's name.
  std::string_view (*record_name)();
  // The record's published schema, shared by every tool of that record.
  std::shared_ptr<const json::Json> (*input_schema)();
  // Decodes a call's arguments into the record and reads what the dispatch
  // policy reads of it, without running anything.
  Result<tools::ArgsDigest> (*inspect)(const json::Json& arguments);
  // Decodes a call's arguments (a failure is -32602 "failed to deserialize
  // parameters: {}") and runs the policy with the tool's logic.
  ToolOutcome (*call)(const Tool& tool, const OrvaneMcpServer& server, const json::Json& arguments,
                      const RequestContext& context);
};

// The 53 tools, in the order of the tool families: issues, tags, comments,
// work items, projects with their team and roles, the server version,
// articles, agile boards and sprints, users.
std::span<const Tool> all();

// The tool of that wire name (exact, byte for byte), or null.
const Tool* find(std::string_view name);

}  // namespace catalog
}  // namespace orvane::mcp
