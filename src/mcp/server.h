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
// Logged at the start of a server under the process's --dry-run.
inline constexpr std::string_view kDryRunNotice =
    "dry run: every write tool answers as it would with `dry_run: true`, and nothing is written to YouTrack";

// HTTP mode: a fresh client for an account from its stored YouTrack
// instance, its replies charged to `replies` (none: to nothing), which it
// must not outlive; the failure's outermost message is what the caller is
// told.
class AccountClients {
 public:
  virtual ~AccountClients() = default;
  virtual Result<client::Client> client_for_account(std::int64_t account_id, CallReplies replies) const = 0;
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

class OrvaneMcpServer : public ServerHandler, public catalog::ToolHost {
 public:
  // Where a server value takes its router from; called once, when the value
  // is made.
  using RouterFactory = std::shared_ptr<const Router> (*)();

  // Standard-input mode: one client built from the settings; a base URL the
  // client refuses fails naming where it comes from.
  static Result<OrvaneMcpServer> create(config::Config config);
  // HTTP mode, one value per MCP session.
  static OrvaneMcpServer per_account(std::shared_ptr<const AccountClients> accounts,
                                     catalog::Writes writes = catalog::Writes::as_asked);

  // The router of `routes` serves every list, lookup and call of this value.
  explicit OrvaneMcpServer(ClientSource source, RouterFactory routes = &OrvaneMcpServer::tool_router,
                           catalog::Writes writes = catalog::Writes::as_asked);

  // The router of every tool of the catalogue, built once per process and
  // shared by every server value.
  static std::shared_ptr<const Router> tool_router();

  InitializeInfo get_info() const override;
  std::optional<ToolRecord> get_tool(std::string_view name) const override;
  std::vector<ToolRecord> list_tools() const override;
  McpResult<PreparedCall> prepare_call(std::string_view name, const json::Json& arguments) const override;

  // The client of one call; records `user` on the current span.
  McpResult<ClientHandle> resolve_client(const RequestContext& context) const;

  // The one policy every tool call follows.
  ToolOutcome run_policy(catalog::PolicyCall call, const RequestContext& context) const override;
  // Only the single-user server runs where its user's files are.
  bool reads_local_files() const override;
  catalog::Writes writes() const override { return writes_; }

  const ClientSource& source() const { return source_; }

 private:
  ClientSource source_;
  std::shared_ptr<const Router> router_;
  catalog::Writes writes_;
};

}  // namespace orvane::mcp
