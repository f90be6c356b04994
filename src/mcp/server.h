// The MCP server value: where a tool call's YouTrack client comes from, the
// initialize answer, the tool list, and the one policy every tool call
// follows (the "tool" span, the argument summary, client resolution, the
// dry-run rule of the tool's mode, the start and outcome events).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "client/client.h"
#include "mcp/args/arg_record.h"
#include "mcp/catalog.h"
#include "mcp/config.h"
#include "mcp/error.h"
#include "mcp/protocol.h"
#include "mcp/principal.h"
#include "mcp/router.h"
#include "mcp/tools/util.h"

namespace orvane::mcp {

inline constexpr std::string_view kServerTarget = "orvane_mcp::server";
inline constexpr std::string_view kServerName = "orvane-mcp";
inline constexpr std::string_view kServerVersion = "0.2.2";
extern const std::string_view kInstructions;

// A YouTrack client shared by the calls that hold it.
using ClientHandle = std::shared_ptr<const client::Client>;

// What a tool's logic answers: the JSON text of its result, or an MCP error.
using LogicResult = McpResult<std::string>;

// HTTP mode: a fresh client for an account from its stored YouTrack
// instance; the failure's outermost message is what the caller is told.
class AccountClients {
 public:
  virtual ~AccountClients() = default;
  virtual Result<client::Client> client_for_account(std::int64_t account_id) const = 0;
};

struct ClientSource {
  // Standard-input mode: every call shares the one client.
  struct Single {
    ClientHandle client;
  };
  // HTTP mode: every call gets a client of its own for the calling account.
  struct PerAccount {
    std::shared_ptr<const AccountClients> accounts;
  };
  std::variant<Single, PerAccount> value;
};

// The account id of the Principal in the request's HTTP parts, if any.
std::optional<std::int64_t> principal_account_id(const Extensions& extensions);

// The refusal of `dry_run` on a read-only tool (-32602).
McpError read_only_dry_run(std::string_view tool);

namespace detail {

// The parts of one call that do not depend on its argument record.
struct PolicyCall {
  std::string_view name;
  catalog::DispatchMode mode;
  std::string summary;
  bool dry_run = false;
  std::function<LogicResult()> envelope;
  std::function<LogicResult(ClientHandle)> logic;
};

}  // namespace detail

class OrvaneMcpServer : public ServerHandler {
 public:
  // Where a server value takes its router from; called once, when the value
  // is made.
  using RouterFactory = std::shared_ptr<const Router> (*)();

  // Standard-input mode: one client built from the settings.
  static Result<OrvaneMcpServer> create(config::Config config);
  // HTTP mode, one value per MCP session.
  static OrvaneMcpServer per_account(std::shared_ptr<const AccountClients> accounts);

  // The router of `routes` serves every list, lookup and call of this value.
  explicit OrvaneMcpServer(ClientSource source, RouterFactory routes = &OrvaneMcpServer::tool_router);

  // The router of every tool of the catalogue, built once per process and
  // shared by every server value.
  static std::shared_ptr<const Router> tool_router();

  InitializeInfo get_info() const override;
  std::optional<ToolRecord> get_tool(std::string_view name) const override;
  std::vector<ToolRecord> list_tools() const override;
  ToolOutcome call_tool(CallToolRequest request, RequestContext context) const override;

  // The client of one call; records `user` on the current span.
  McpResult<ClientHandle> resolve_client(const RequestContext& context) const;

  // The policy of one call, for a tool of `mode` whose logic is
  // `LogicResult logic(ClientHandle, Args)`.
  template <class Args, class Logic>
  ToolOutcome dispatch(std::string_view name, catalog::DispatchMode mode, Args args, const RequestContext& context,
                       Logic logic) const {
    detail::PolicyCall call;
    call.name = name;
    call.mode = mode;
    call.summary = log_summary(args);
    call.dry_run = args.dry_run.value_or(false);
    const Args* record = &args;
    call.envelope = [name, record] { return tools::util::dry_run_envelope(name, *record); };
    call.logic = [&args, &logic](ClientHandle client) -> LogicResult { return logic(std::move(client), std::move(args)); };
    return run_policy(std::move(call), context);
  }

  const ClientSource& source() const { return source_; }

 private:
  ToolOutcome run_policy(detail::PolicyCall call, const RequestContext& context) const;

  ClientSource source_;
  std::shared_ptr<const Router> router_;
};

namespace detail {

// The `call` of a catalogue row: decodes into `Args` and runs the policy with
// `Logic`, a `LogicResult(ClientHandle, Args)` or, for logic that depends on
// the server value, a `LogicResult(const OrvaneMcpServer&, ClientHandle, Args)`.
template <class Args, auto Logic>
ToolOutcome call_tool(const catalog::Tool& tool, const OrvaneMcpServer& server, const json::Json& arguments,
                      const RequestContext& context) {
  Result<Args> args = tools::decode_args<Args>(arguments);
  if (!args)
    return std::unexpected(error::invalid_params(fmt::format("{} {}", kDeserializePrefix, args.error().to_string())));
  if constexpr (std::is_invocable_v<decltype(Logic), const OrvaneMcpServer&, ClientHandle, Args>) {
    return server.dispatch(tool.name, tool.mode, std::move(*args), context,
                           [&server](ClientHandle client, Args record) {
                             return Logic(server, std::move(client), std::move(record));
                           });
  } else {
    return server.dispatch(tool.name, tool.mode, std::move(*args), context, Logic);
  }
}

}  // namespace detail

// A catalogue row: the tool's wire name, mode and description, its argument
// record `Args` and its logic.
template <class Args, auto Logic>
constexpr catalog::Tool tool_row(std::string_view name, catalog::DispatchMode mode, std::string_view description) {
  return catalog::Tool{name,
                       description,
                       mode,
                       &tools::record_name<Args>,
                       &input_schema_of<Args>,
                       &tools::digest_args<Args>,
                       &detail::call_tool<Args, Logic>};
}

}  // namespace orvane::mcp
