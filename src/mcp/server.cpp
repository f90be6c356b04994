#include "mcp/server.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "mcp/tools/agile.h"
#include "mcp/tools/articles.h"
#include "mcp/tools/comments.h"
#include "mcp/tools/issue_routes.h"
#include "mcp/tools/projects.h"
#include "mcp/tools/server.h"
#include "mcp/tools/tags.h"
#include "mcp/tools/users.h"
#include "mcp/tools/work_items.h"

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
  ORVANE_TRY_ASSIGN(client::Client client, client::Client::create(config.base_url, config.token.expose()));
  return OrvaneMcpServer(ClientSource{ClientSource::Single{std::make_shared<const client::Client>(std::move(client))}});
}

OrvaneMcpServer OrvaneMcpServer::per_account(std::shared_ptr<const AccountClients> accounts) {
  return OrvaneMcpServer(ClientSource{ClientSource::PerAccount{std::move(accounts)}});
}

OrvaneMcpServer::OrvaneMcpServer(ClientSource source, RouterFactory routes)
    : source_(std::move(source)), routes_(routes) {}

Router OrvaneMcpServer::tool_router() {
  Router router;
  // One line per tool, in the order of the catalogue, once its logic exists:
  //   add_tool<tools::issues::SearchIssuesArgs>(router, catalog::search_issues, &tools::issues::search_issues);
  tools::issues::add_issue_tools(router);
  add_tool<tools::tags::ListTagsArgs>(router, catalog::list_tags, &tools::tags::list_tags);
  add_tool<tools::tags::IssueTagsArgs>(router, catalog::list_issue_tags, &tools::tags::list_issue_tags);
  add_tool<tools::tags::AddIssueTagArgs>(router, catalog::add_issue_tag, &tools::tags::add_issue_tag);
  add_tool<tools::tags::RemoveIssueTagArgs>(router, catalog::remove_issue_tag, &tools::tags::remove_issue_tag);
  add_tool<tools::comments::ListCommentsArgs>(router, catalog::list_comments, &tools::comments::list_comments);
  add_tool<tools::comments::AddCommentArgs>(router, catalog::add_comment, &tools::comments::add_comment);
  add_tool<tools::work_items::ListWorkItemsArgs>(router, catalog::list_work_items, &tools::work_items::list_work_items);
  add_tool<tools::work_items::AddWorkItemArgs>(router, catalog::add_work_item, &tools::work_items::add_work_item);
  add_tool<tools::work_items::DeleteWorkItemArgs>(router, catalog::delete_work_item,
                                                  &tools::work_items::delete_work_item);
  add_tool<tools::projects::NoArgs>(router, catalog::list_projects, &tools::projects::list_projects);
  add_tool<tools::projects::ProjectRefArgs>(router, catalog::get_project, &tools::projects::get_project);
  add_tool<tools::projects::ProjectRefArgs>(router, catalog::list_project_states, &tools::projects::list_states);
  add_tool<tools::projects::ProjectRefArgs>(router, catalog::list_project_vcs_processors,
                                            &tools::projects::list_vcs_processors);
  add_tool<tools::projects::ProjectTeamArgs>(router, catalog::list_project_team, &tools::projects::list_team);
  add_tool<tools::projects::TeamMemberArgs>(router, catalog::add_project_team_member,
                                            &tools::projects::add_team_member);
  add_tool<tools::projects::TeamMemberArgs>(router, catalog::remove_project_team_member,
                                            &tools::projects::remove_team_member);
  add_tool<tools::projects::ProjectRoleArgs>(router, catalog::grant_project_role, &tools::projects::grant_role);
  add_tool<tools::projects::ProjectRoleArgs>(router, catalog::revoke_project_role, &tools::projects::revoke_role);
  add_tool<tools::server::ServerVersionArgs>(router, catalog::get_server_version, &tools::server::get_server_version);
  add_tool<tools::articles::ListArticlesArgs>(router, catalog::list_articles, &tools::articles::list_articles);
  add_tool<tools::articles::ArticleIdArgs>(router, catalog::get_article, &tools::articles::get_article);
  add_tool<tools::articles::CreateArticleArgs>(router, catalog::create_article, &tools::articles::create_article);
  add_tool<tools::articles::UpdateArticleArgs>(router, catalog::update_article, &tools::articles::update_article);
  add_tool<tools::articles::DeleteArticleArgs>(router, catalog::delete_article, &tools::articles::delete_article);
  add_tool<tools::agile::NoArgs>(router, catalog::list_boards, &tools::agile::list_boards);
  add_tool<tools::agile::GetBoardArgs>(router, catalog::get_board, &tools::agile::get_board);
  add_tool<tools::agile::CreateBoardArgs>(router, catalog::create_board, &tools::agile::create_board);
  add_tool<tools::agile::UpdateBoardArgs>(router, catalog::update_board, &tools::agile::update_board);
  add_tool<tools::agile::DeleteBoardArgs>(router, catalog::delete_board, &tools::agile::delete_board);
  add_tool<tools::agile::ListSprintsArgs>(router, catalog::list_sprints, &tools::agile::list_sprints);
  add_tool<tools::agile::SetSprintArgs>(router, catalog::set_issue_sprint, &tools::agile::set_issue_sprint);
  add_tool<tools::users::NoArgs>(router, catalog::get_current_user, &tools::users::get_current_user);
  add_tool<tools::users::ListUsersArgs>(router, catalog::list_users, &tools::users::list_users);
  add_tool<tools::users::GetUserArgs>(router, catalog::get_user, &tools::users::get_user);
  return router;
}

InitializeInfo OrvaneMcpServer::get_info() const { return InitializeInfo{kServerName, kServerVersion, kInstructions}; }

std::optional<ToolRecord> OrvaneMcpServer::get_tool(std::string_view name) const {
  Router router = routes_();
  const Route* route = router.find(name);
  if (route == nullptr) return std::nullopt;
  return route->record;
}

std::vector<ToolRecord> OrvaneMcpServer::list_tools() const { return routes_().records(); }

ToolOutcome OrvaneMcpServer::call_tool(CallToolRequest request, RequestContext context) const {
  Router router = routes_();
  const Route* route = router.find(request.name);
  if (route == nullptr) return std::unexpected(error::invalid_params("tool not found"));
  return route->handler(*this, request.arguments.get(), context);
}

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
  Result<client::Client> client = per_account.accounts->client_for_account(*account_id);
  if (!client) {
    const std::string& message = client.error().message();
    log::warn(kServerTarget, "resolving per-account client failed", {{"account_id", *account_id}, {"error", message}});
    return std::unexpected(invalid_request(message));
  }
  log::debug(kServerTarget, "resolved per-account client", {{"account_id", *account_id}});
  return std::make_shared<const client::Client>(std::move(*client));
}

ToolOutcome OrvaneMcpServer::run_policy(detail::PolicyCall call, const RequestContext& context) const {
  log::Span span = log::Span::open(log::Level::Info, kServerTarget, "tool", {{"name", call.name}, {"user", {}}});
  auto entered = span.enter();

  McpResult<ClientHandle> client = resolve_client(context);
  if (!client) return std::unexpected(std::move(client).error());

  if (call.dry_run) {
    switch (call.mode) {
      case catalog::DispatchMode::read_only:
        log::info(kServerTarget, "dry-run rejected on a read-only tool", {{"args", call.summary}});
        return std::unexpected(read_only_dry_run(call.name));
      case catalog::DispatchMode::mutation: {
        log::info(kServerTarget, "tool call previewed (dry run)", {{"args", call.summary}});
        client->reset();
        LogicResult envelope = call.envelope();
        if (!envelope) return std::unexpected(std::move(envelope).error());
        return CallToolResult::success(std::move(*envelope));
      }
      case catalog::DispatchMode::previewable_mutation:
        break;
    }
  }

  log::info(kServerTarget, "tool call started", {{"args", call.summary}});
  const auto started = std::chrono::steady_clock::now();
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
    log::warn(kServerTarget, "tool call failed", {{"elapsed_ms", elapsed_ms}, {"error", answer.error().message}});
    return std::unexpected(std::move(answer).error());
  }
  log::info(kServerTarget, "tool call succeeded", {{"elapsed_ms", elapsed_ms}});
  return CallToolResult::success(std::move(*answer));
}

}  // namespace orvane::mcp
