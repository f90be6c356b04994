// The table of the tools this program offers, one row per tool: wire name,
// the description an AI client reads before calling, the dispatch mode that
// decides what `dry_run` does, the argument record and the logic. The router,
// the published input schemas and every listing come from these rows; the
// rows themselves are written in mcp/catalog.cpp.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "mcp/args/arg_record.h"
#include "mcp/error.h"
#include "mcp/protocol.h"
#include "mcp/tools/util.h"

namespace orvane::client {
class Client;
}

namespace orvane::mcp {

// A YouTrack client shared by the calls that hold it.
using ClientHandle = std::shared_ptr<const client::Client>;

// What a tool's logic answers: the JSON text of its result, or an MCP error.
using LogicResult = McpResult<std::string>;

// The published input schema of an argument record, generated on first use
// and shared afterwards. A record whose schema root is not an object is a
// fault of the build: the process stops with a message naming the record.
std::shared_ptr<const json::Json> cached_input_schema(std::type_index type, std::string_view (*record_name)(),
                                                      json::Json (*generate)());

template <class Args>
std::shared_ptr<const json::Json> input_schema_of() {
  return cached_input_schema(std::type_index(typeid(Args)), &tools::record_name<Args>,
                             &tools::generated_schema<Args>);
}

namespace catalog {

enum class DispatchMode {
  read_only,             // dry_run true is refused; nothing is sent
  mutation,              // dry_run true is answered with the envelope; the logic does not run
  previewable_mutation,  // the logic runs and previews itself
};

// What a write call does: what its `dry_run` asks, or, under the process's
// --dry-run, what `dry_run: true` asks whatever the call says.
enum class Writes { as_asked, previewed };

struct Tool;

// The parts of one call that do not depend on its argument record.
struct PolicyCall {
  std::string_view name;
  DispatchMode mode;
  std::string summary;
  bool dry_run = false;
  std::function<LogicResult()> envelope;
  std::function<LogicResult(ClientHandle)> logic;
};

// The server a row's call runs on: the one policy every call follows, and
// what the server decides for the tools that depend on where it runs.
class ToolHost {
 public:
  virtual ~ToolHost() = default;
  virtual ToolOutcome run_policy(PolicyCall call, const RequestContext& context) const = 0;
  // Whether an upload may read a file of this machine.
  virtual bool reads_local_files() const = 0;
  // Previewed under the process's --dry-run.
  virtual Writes writes() const = 0;
};

// What a logic may know of its call besides the client and the record.
struct CallScope {
  const Tool& tool;
  const ToolHost& host;
};

// One tool. The functions stand for the tool's argument record and logic, so
// rows of different records fit in one table (see `tool_row` below).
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
  // parameters: {}") into a call that runs the policy with the tool's logic
  // on `host`; it holds the record, nothing of `arguments`.
  McpResult<PreparedCall> (*prepare)(const Tool& tool, const ToolHost& host, const json::Json& arguments);
};

namespace detail {

// Runs the host's policy with `Logic`, a `LogicResult(ClientHandle, Args)` or,
// for logic that needs its row or host, a
// `LogicResult(const CallScope&, ClientHandle, Args)`.
template <class Args, auto Logic>
ToolOutcome run_call(const Tool& tool, const ToolHost& host, Args args, const RequestContext& context) {
  // Forced before anything reads the record, so that the answer, the log and
  // a previewing logic see the call as one that asked for a dry run.
  if (tool.mode != DispatchMode::read_only && host.writes() == Writes::previewed) args.dry_run = true;
  PolicyCall call;
  call.name = tool.name;
  call.mode = tool.mode;
  call.summary = log_summary(args);
  call.dry_run = args.dry_run.value_or(false);
  const Args* record = &args;
  call.envelope = [name = tool.name, record] { return tools::util::dry_run_envelope(name, *record); };
  call.logic = [&](ClientHandle client) -> LogicResult {
    if constexpr (std::is_invocable_v<decltype(Logic), const CallScope&, ClientHandle, Args>) {
      return Logic(CallScope{tool, host}, std::move(client), std::move(args));
    } else {
      return Logic(std::move(client), std::move(args));
    }
  };
  return host.run_policy(std::move(call), context);
}

// The `prepare` of a row: decodes into `Args`; the call runs `Logic`.
template <class Args, auto Logic>
McpResult<PreparedCall> prepare_call(const Tool& tool, const ToolHost& host, const json::Json& arguments) {
  Result<Args> args = tools::decode_args<Args>(arguments);
  if (!args)
    return std::unexpected(error::invalid_params(fmt::format("{} {}", kDeserializePrefix, args.error().to_string())));
  // A tool that only reads runs on a copy of its arguments, so that a server
  // may run it again from its start (a call refused for room that others
  // hold); a write's arguments, up to a whole body, are spent by its one run.
  return PreparedCall([&tool, &host, args = std::move(*args)](RequestContext context) mutable {
    return run_call<Args, Logic>(tool, host, tool.mode == DispatchMode::read_only ? Args(args) : std::move(args),
                                 context);
  });
}

}  // namespace detail

// A row: the tool's wire name, mode and description, its argument record
// `Args` and its logic.
template <class Args, auto Logic>
constexpr Tool tool_row(std::string_view name, DispatchMode mode, std::string_view description) {
  return Tool{name,
              description,
              mode,
              &tools::record_name<Args>,
              &input_schema_of<Args>,
              &tools::digest_args<Args>,
              &detail::prepare_call<Args, Logic>};
}

// The 53 tools, in the order of the tool families: issues, tags, comments,
// work items, projects with their team and roles, the server version,
// articles, agile boards and sprints, users.
std::span<const Tool> all();

// The tool of that wire name (exact, byte for byte), or null.
const Tool* find(std::string_view name);

}  // namespace catalog
}  // namespace orvane::mcp
