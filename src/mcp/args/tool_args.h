// The argument record of every MCP tool, by wire name: what the tool router
// needs to decode a call, publish the tool's input schema, summarise the call
// and pick the dispatch wrapper, without naming the record's type.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/json.h"
#include "mcp/args/agile.h"
#include "mcp/args/arg_record.h"
#include "mcp/args/articles.h"
#include "mcp/args/comments.h"
#include "mcp/args/issues.h"
#include "mcp/args/projects.h"
#include "mcp/args/server.h"
#include "mcp/args/tags.h"
#include "mcp/args/users.h"
#include "mcp/args/work_items.h"

namespace orvane::mcp::tools {

// Any one of the argument records.
using AnyArgs = std::variant<
    issues::SearchIssuesArgs, issues::GetIssueArgs, issues::CreateIssueArgs,
    issues::UpdateIssueArgs, issues::DeleteIssueArgs, issues::ApplyCommandArgs,
    issues::ClearIssueFieldArgs, issues::ActivitiesArgs, issues::IssueIdArgs,
    issues::AddAttachmentArgs, issues::AttachmentIdArgs, issues::DeleteAttachmentArgs,
    issues::NoArgs, issues::TimelineArgs, issues::LinkArgs, issues::SetScheduleArgs,
    tags::ListTagsArgs, tags::IssueTagsArgs, tags::AddIssueTagArgs, tags::RemoveIssueTagArgs,
    comments::ListCommentsArgs, comments::AddCommentArgs, work_items::ListWorkItemsArgs,
    work_items::AddWorkItemArgs, work_items::DeleteWorkItemArgs, projects::NoArgs,
    projects::ProjectRefArgs, projects::ProjectTeamArgs, projects::TeamMemberArgs,
    projects::ProjectRoleArgs, server::ServerVersionArgs, articles::ListArticlesArgs,
    articles::ArticleIdArgs, articles::CreateArticleArgs, articles::UpdateArticleArgs,
    articles::DeleteArticleArgs, agile::NoArgs, agile::GetBoardArgs, agile::CreateBoardArgs,
    agile::UpdateBoardArgs, agile::DeleteBoardArgs, agile::ListSprintsArgs, agile::SetSprintArgs,
    users::NoArgs, users::ListUsersArgs, users::GetUserArgs>;

// Which dispatch wrapper a tool runs through: read-only tools refuse
// `dry_run`, mutations answer it with a preview, and the one previewable
// mutation (`apply_command`) previews by itself.
enum class ToolKind { read_only, mutation, previewable_mutation };

struct ToolArgs {
  std::string_view tool;    // wire name
  std::string_view record;  // the record's name, e.g. "IssueIdArgs"
  ToolKind kind;
  // decode_args of the tool's record.
  Result<AnyArgs> (*decode)(const json::Json& arguments);
  // input_schema of the tool's record.
  const json::Json& (*input_schema)();
};

// All tools, grouped by module.
std::span<const ToolArgs> all_tool_args();

// The tool of that wire name, or null.
const ToolArgs* find_tool_args(std::string_view tool);

std::string log_summary(const AnyArgs& args);

// The record's `dry_run`, false when not sent.
bool dry_run_requested(const AnyArgs& args);

}  // namespace orvane::mcp::tools
