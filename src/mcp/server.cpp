/*
 * Serves the tool catalogue to a session: it looks a tool up by name, lets the tool's row decode
 * the arguments, and runs calls under one shared policy. The policy opens a log span, finds the
 * client that acts for the caller, settles dry runs, then runs the tool's logic and logs how it
 * ended. Clients come from one of two sources, a single configured client or one obtained per call
 * for the caller's account. Failures travel as error values, and standard exceptions thrown by a
 * tool's logic are turned into them.
 */
#include "mcp/server.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "client/call_room.h"
#include "client/cancel.h"
#include "client/client.h"

namespace orvane::mcp {

const std::string_view kInstructions =
    "Orvane MCP server. Tools to search and manage issues (get/create/update/delete, apply commands to change "
    "state/assignee/priority/tags, activity history, custom fields, attachments (list/upload/download/delete), link "
    "types), issue tags (list instance-wide or per issue, attach, detach), comments, time-tracking work items, "
    "projects (states, VCS), knowledge base articles, agile boards and sprints, and users. Every mutating tool takes "
    "`dry_run: true` to report what it would do without writing anything; `apply_command` under `dry_run` returns "
    "YouTrack's own parse of the command string, so an unfamiliar command can be checked before it runs. Read-only "
    "tools reject `dry_run`. Configured via YOUTRACK_BASE_URL and YOUTRACK_TOKEN.";

namespace {

constexpr std::string_view kNoPrincipal = "no authenticated principal on the request";

McpError invalid_request(std::string message) { return McpError{kInvalidRequest, std::move(message), std::nullopt}; }

}  // namespace

// The principal sits one level down, in the extensions of the HTTP request rather than those of
// the call. A call that came without HTTP parts, or whose parts carry no principal, has no
// account.
std::optional<std::int64_t> principal_account_id(const Extensions& extensions) {
  const HttpRequestParts* parts = extensions.get<HttpRequestParts>();
  if (parts == nullptr) return std::nullopt;
  const Principal* principal = parts->extensions.get<Principal>();
  if (principal == nullptr) return std::nullopt;
  return principal->account_id;
}

McpError read_only_dry_run(std::string_view tool) {
  return error::invalid_params(fmt::format(
      "`{}` is a read-only tool and never writes to YouTrack, so `dry_run` does not apply to it; call it without "
      "`dry_run` to get the same result. Pass `dry_run: true` to a mutating tool (e.g. `apply_command`, "
      "`update_issue`, `delete_issue`) to preview a write.",
      tool));
}

Result<OrvaneMcpServer> OrvaneMcpServer::create(config::Config config) {
  client::ClientOptions options;
  // Left unset, the client's own default limit stands.
  if (config.request_timeout) options.timeout = *config.request_timeout;
  ORVANE_TRY_ASSIGN(
      client::Client client,
      with_context(client::Client::create(config.base_url, config.token.expose(), options),
                   "the YouTrack base URL (--base-url, YOUTRACK_BASE_URL or the `url` setting) is refused"));
  // The client is held through a shared pointer, so calls can each hold it without copying it. The
  // dry-run setting becomes the server's write mode here.
  return OrvaneMcpServer(ClientSource{ClientSource::Single{std::make_shared<const client::Client>(std::move(client))}},
                         &OrvaneMcpServer::tool_router,
                         config.dry_run ? catalog::Writes::previewed : catalog::Writes::as_asked);
}

OrvaneMcpServer OrvaneMcpServer::per_account(std::shared_ptr<const AccountClients> accounts, catalog::Writes writes) {
  return OrvaneMcpServer(ClientSource{ClientSource::PerAccount{std::move(accounts)}}, &OrvaneMcpServer::tool_router,
                         writes);
}

// The factory is called once, in construction; the server then keeps the router it returned.
OrvaneMcpServer::OrvaneMcpServer(ClientSource source, RouterFactory routes, catalog::Writes writes)
    : source_(std::move(source)), router_(routes()), writes_(writes) {}

std::shared_ptr<const Router> OrvaneMcpServer::tool_router() {
  // Built on the first call and shared by the servers made after it. Initialisation of a local
  // static is thread-safe, so servers may be created at the same time.
  static const std::shared_ptr<const Router> router = std::make_shared<const Router>(catalog::all());
  return router;
}

InitializeInfo OrvaneMcpServer::get_info() const { return InitializeInfo{kServerName, kServerVersion, kInstructions}; }

std::optional<ToolRecord> OrvaneMcpServer::get_tool(std::string_view name) const {
  const Route* route = router_->find(name);
  if (route == nullptr) return std::nullopt;
  return route->record;
}

std::vector<ToolRecord> OrvaneMcpServer::list_tools() const { return router_->records(); }

// The row is passed to its own prepare function, together with this server. The name is looked up
// first, so the arguments of an unknown tool are not decoded.
McpResult<PreparedCall> OrvaneMcpServer::prepare_call(std::string_view name, const json::Json& arguments) const {
  const Route* route = router_->find(name);
  if (route == nullptr) return std::unexpected(error::invalid_params("tool not found"));
  return route->tool.prepare(route->tool, *this, arguments);
}

// Picks the client by the kind of source. A single client is returned as it is and needs no
// principal; otherwise the account id is required, and both a missing principal and a failed
// lookup come back as -32600. The user is recorded on the current span, so the caller must have
// entered its span already.
McpResult<ClientHandle> OrvaneMcpServer::resolve_client(const RequestContext& context) const {
  if (const auto* single = std::get_if<ClientSource::Single>(&source_.value)) {
    log::Span::current().record("user", "single");
    log::debug(kServerTarget, "resolved single stdio client");
    return single->client;
  }
  const auto& per_account = std::get<ClientSource::PerAccount>(source_.value);
  std::optional<std::int64_t> account_id = principal_account_id(context.extensions);
  if (!account_id) {
    log::warn(kServerTarget, kNoPrincipal);
    return std::unexpected(invalid_request(std::string(kNoPrincipal)));
  }
  log::Span::current().record("user", *account_id);
  const CallReplies* replies = context.extensions.get<CallReplies>();
  // Without a reply budget in the context, a null one is passed on.
  Result<client::Client> client = per_account.accounts->client_for_account(*account_id, replies ? *replies : nullptr);
  if (!client) {
    // The caller is told the outermost message only; the operator's log has the cause.
    log::warn(kServerTarget, "resolving per-account client failed",
              {{"account_id", *account_id}, {"error", client.error().to_string()}});
    return std::unexpected(invalid_request(client.error().message()));
  }
  log::debug(kServerTarget, "resolved per-account client", {{"account_id", *account_id}});
  return std::make_shared<const client::Client>(std::move(*client));
}

// Follows the client source: true with the one configured client, false when clients are chosen
// per account.
bool OrvaneMcpServer::reads_local_files() const { return std::holds_alternative<ClientSource::Single>(source_.value); }

namespace {

// Why a call failed, as the operator should read it: a call whose budget
// refused what its replies needed failed at the service's own bound, whatever
// the step that met the refusal says of it.
std::string failure_of(const RequestContext& context, const McpError& error) {
  // Two checks are needed: the extension may be absent, or present but holding a null pointer.
  if (const CallReplies* replies = context.extensions.get<CallReplies>(); replies && *replies) {
    std::string refusal = (*replies)->refusal();
    if (!refusal.empty()) return refusal;
  }
  return error.message;
}

}  // namespace

// Takes one call from client lookup to logged result. Each early return leaves before the tool's
// logic has run, so a refused dry run or a missing client cannot have written through it.
ToolOutcome OrvaneMcpServer::run_policy(catalog::PolicyCall call, const RequestContext& context) const {
  // The user field is opened empty because the caller is not known yet; resolve_client() fills it
  // in through the current span, which is why the span is entered before that call.
  log::Span span = log::Span::open(log::Level::Info, kServerTarget, "tool", {{"name", call.name}, {"user", {}}});
  auto entered = span.enter();

  // Comes before the dry-run cases, so a preview also fails when the caller has no usable client.
  McpResult<ClientHandle> client = resolve_client(context);
  if (!client) return std::unexpected(std::move(client).error());

  if (call.dry_run) {
    switch (call.mode) {
      case catalog::DispatchMode::read_only:
        log::info(kServerTarget, "dry-run rejected on a read-only tool", {{"args", call.summary}});
        return std::unexpected(read_only_dry_run(call.name));
      case catalog::DispatchMode::mutation: {
        log::info(kServerTarget, "tool call previewed (dry run)", {{"args", call.summary}});
        // The preview is built by envelope(), which is given no client, so this handle is let go
        // first.
        client->reset();
        LogicResult envelope = call.envelope();
        if (!envelope) return std::unexpected(std::move(envelope).error());
        return CallToolResult::success(std::move(*envelope));
      }
      // Goes on to the tool's logic with a client, as a real call does. Nothing further down here
      // looks at dry_run, so holding back the write is up to that logic.
      case catalog::DispatchMode::previewable_mutation:
        break;
    }
  }

  log::info(kServerTarget, "tool call started", {{"args", call.summary}});
  // A steady clock keeps the elapsed time right when the system time is changed during the call.
  const auto started = std::chrono::steady_clock::now();
  // What the tool builds of its replies is charged to its client's budget.
  const ClientHandle charged = *client;
  // The logic below takes the original handle away, so the copy keeps the client alive while this
  // scope uses its reply room. Being declared after the copy, the scope also ends before it.
  const client::RoomScope room(charged->reply_room());
  // The lambda gives both endings one type: a value or error returned by the logic passes through,
  // and a standard exception becomes -32603 with its what() text. The time and the log lines below
  // then cover both.
  LogicResult answer = [&]() -> LogicResult {
    try {
      return call.logic(std::move(*client));
    } catch (const std::exception& e) {
      // A library exception that escaped a tool is a failure while it runs.
      return std::unexpected(error::internal_error_text(e.what()));
    }
  }();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const auto elapsed_ms = static_cast<std::uint64_t>(elapsed.count());
  if (!answer) {
    // A call given up by its client, or cut by its server, ended as it was told to.
    const client::Cancellation* cancellation = client::current_cancellation();
    // Withdrawal is tested first, so a call that is both withdrawn and cancelled is logged as
    // information and not as a warning.
    if (cancellation && cancellation->withdrawn())
      log::info(kServerTarget, "tool call cancelled by the client", {{"elapsed_ms", elapsed_ms}});
    else if (cancellation && cancellation->cancelled())
      log::warn(kServerTarget, "tool call cut before it ended", {{"elapsed_ms", elapsed_ms}});
    else
      log::warn(kServerTarget, "tool call failed",
                {{"elapsed_ms", elapsed_ms}, {"error", failure_of(context, answer.error())}});
    // The caller gets the tool's own error even when the log line above named the budget's refusal
    // instead.
    return std::unexpected(std::move(answer).error());
  }
  log::info(kServerTarget, "tool call succeeded", {{"elapsed_ms", elapsed_ms}});
  return CallToolResult::success(std::move(*answer));
}

}  // namespace orvane::mcp
