// The catalogue of the 53 tools and a router of all of them over the real
// argument records (with stand-in logic): names, modes, descriptions,
// published schemas, lookups and list order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "mcp/args/tool_args.h"
#include "mcp/catalog.h"
#include "mcp/mcp_fixture.h"
#include "mcp/server.h"

namespace orvane::mcp {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;

template <class Args>
LogicResult stand_in(ClientHandle, Args) {
  return tools::util::json(ordered_json{{"ran", true}});
}

template <class Args>
void reg(Router& router, const catalog::ToolSpec& spec) {
  // The record this test pairs with the tool is the one the argument table names.
  const tools::ToolArgs* args = tools::find_tool_args(spec.name);
  EXPECT_NE(args, nullptr) << spec.name;
  if (args != nullptr) {
    EXPECT_EQ(args->record, tools::record_name<Args>()) << spec.name;
  }
  add_tool<Args>(router, spec, &stand_in<Args>);
}

Router all_tools() {
  Router router;
  reg<tools::issues::SearchIssuesArgs>(router, catalog::search_issues);
  reg<tools::issues::GetIssueArgs>(router, catalog::get_issue);
  reg<tools::issues::CreateIssueArgs>(router, catalog::create_issue);
  reg<tools::issues::UpdateIssueArgs>(router, catalog::update_issue);
  reg<tools::issues::DeleteIssueArgs>(router, catalog::delete_issue);
  reg<tools::issues::ApplyCommandArgs>(router, catalog::apply_command);
  reg<tools::issues::ClearIssueFieldArgs>(router, catalog::clear_issue_field);
  reg<tools::issues::ActivitiesArgs>(router, catalog::get_issue_activities);
  reg<tools::issues::IssueIdArgs>(router, catalog::list_issue_custom_fields);
  reg<tools::issues::IssueIdArgs>(router, catalog::list_issue_attachments);
  reg<tools::issues::AddAttachmentArgs>(router, catalog::add_issue_attachment);
  reg<tools::issues::AttachmentIdArgs>(router, catalog::get_issue_attachment);
  reg<tools::issues::DeleteAttachmentArgs>(router, catalog::delete_issue_attachment);
  reg<tools::issues::NoArgs>(router, catalog::list_link_types);
  reg<tools::issues::TimelineArgs>(router, catalog::get_issue_timeline);
  reg<tools::issues::LinkArgs>(router, catalog::link_issues);
  reg<tools::issues::LinkArgs>(router, catalog::remove_issue_link);
  reg<tools::issues::IssueIdArgs>(router, catalog::list_issue_links);
  reg<tools::issues::SetScheduleArgs>(router, catalog::set_issue_schedule);
  reg<tools::tags::ListTagsArgs>(router, catalog::list_tags);
  reg<tools::tags::IssueTagsArgs>(router, catalog::list_issue_tags);
  reg<tools::tags::AddIssueTagArgs>(router, catalog::add_issue_tag);
  reg<tools::tags::RemoveIssueTagArgs>(router, catalog::remove_issue_tag);
  reg<tools::comments::ListCommentsArgs>(router, catalog::list_comments);
  reg<tools::comments::AddCommentArgs>(router, catalog::add_comment);
  reg<tools::work_items::ListWorkItemsArgs>(router, catalog::list_work_items);
  reg<tools::work_items::AddWorkItemArgs>(router, catalog::add_work_item);
  reg<tools::work_items::DeleteWorkItemArgs>(router, catalog::delete_work_item);
  reg<tools::projects::NoArgs>(router, catalog::list_projects);
  reg<tools::projects::ProjectRefArgs>(router, catalog::get_project);
  reg<tools::projects::ProjectRefArgs>(router, catalog::list_project_states);
  reg<tools::projects::ProjectRefArgs>(router, catalog::list_project_vcs_processors);
  reg<tools::projects::ProjectTeamArgs>(router, catalog::list_project_team);
  reg<tools::projects::TeamMemberArgs>(router, catalog::add_project_team_member);
  reg<tools::projects::TeamMemberArgs>(router, catalog::remove_project_team_member);
  reg<tools::projects::ProjectRoleArgs>(router, catalog::grant_project_role);
  reg<tools::projects::ProjectRoleArgs>(router, catalog::revoke_project_role);
  reg<tools::server::ServerVersionArgs>(router, catalog::get_server_version);
  reg<tools::articles::ListArticlesArgs>(router, catalog::list_articles);
  reg<tools::articles::ArticleIdArgs>(router, catalog::get_article);
  reg<tools::articles::CreateArticleArgs>(router, catalog::create_article);
  reg<tools::articles::UpdateArticleArgs>(router, catalog::update_article);
  reg<tools::articles::DeleteArticleArgs>(router, catalog::delete_article);
  reg<tools::agile::NoArgs>(router, catalog::list_boards);
  reg<tools::agile::GetBoardArgs>(router, catalog::get_board);
  reg<tools::agile::CreateBoardArgs>(router, catalog::create_board);
  reg<tools::agile::UpdateBoardArgs>(router, catalog::update_board);
  reg<tools::agile::DeleteBoardArgs>(router, catalog::delete_board);
  reg<tools::agile::ListSprintsArgs>(router, catalog::list_sprints);
  reg<tools::agile::SetSprintArgs>(router, catalog::set_issue_sprint);
  reg<tools::users::NoArgs>(router, catalog::get_current_user);
  reg<tools::users::ListUsersArgs>(router, catalog::list_users);
  reg<tools::users::GetUserArgs>(router, catalog::get_user);
  return router;
}

OrvaneMcpServer full_server() {
  auto client = client::Client::create("http://127.0.0.1:1", "t");
  return OrvaneMcpServer(ClientSource{ClientSource::Single{std::make_shared<const client::Client>(*client)}},
                         &all_tools);
}

TEST(Catalog, NamesModesAndDescriptions) {
  std::set<std::string_view> names;
  int read_only = 0, mutation = 0, previewable = 0;
  for (const catalog::ToolSpec* spec : catalog::kAll) {
    EXPECT_TRUE(is_valid_tool_name(spec->name)) << spec->name;
    EXPECT_TRUE(names.insert(spec->name).second) << spec->name;
    EXPECT_FALSE(spec->description.empty());
    switch (spec->mode) {
      case catalog::DispatchMode::read_only: ++read_only; break;
      case catalog::DispatchMode::mutation: ++mutation; break;
      case catalog::DispatchMode::previewable_mutation: ++previewable; break;
    }
    // The argument records agree on which tools write.
    const tools::ToolArgs* args = tools::find_tool_args(spec->name);
    ASSERT_NE(args, nullptr) << spec->name;
    EXPECT_EQ(static_cast<int>(args->kind), static_cast<int>(spec->mode)) << spec->name;
  }
  EXPECT_EQ(names.size(), 53u);
  EXPECT_EQ(read_only, 27);
  EXPECT_EQ(mutation, 25);
  EXPECT_EQ(previewable, 1);
  EXPECT_EQ(catalog::apply_command.mode, catalog::DispatchMode::previewable_mutation);
  EXPECT_EQ(catalog::kAll.front(), &catalog::search_issues);
  EXPECT_EQ(catalog::kAll.back(), &catalog::get_user);
  EXPECT_THAT(std::string(catalog::get_server_version.description), HasSubstr("not the `orvane` client"));
  EXPECT_THAT(std::string(catalog::delete_issue.description), HasSubstr("`create_issue` / `create_draft_issue`"));
  EXPECT_THAT(std::string(catalog::clear_issue_field.description), HasSubstr("rendered as \"No AI Agent\")"));
  EXPECT_EQ(catalog::get_user.description, "Get a single user by login.");
}

TEST(ToolRouter, ListOfAllToolsAndTheirSchemas) {
  const OrvaneMcpServer server = full_server();
  auto session_answer = answer_request(server, "tools/list", ordered_json::object(), {});
  ASSERT_TRUE(session_answer.has_value());
  const ordered_json& tools = (*session_answer)["tools"];
  ASSERT_EQ(tools.size(), 53u);
  EXPECT_EQ(tools.front()["name"], "add_comment");
  EXPECT_EQ(tools.back()["name"], "update_issue");
  std::vector<std::string> names;
  std::map<std::string, ordered_json> schemas;
  for (const auto& tool : tools) {
    names.push_back(tool["name"]);
    schemas[tool["name"]] = tool["inputSchema"];
    EXPECT_EQ(tool.size(), 3u);
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    EXPECT_FALSE(tool["inputSchema"].contains("title"));
    EXPECT_FALSE(tool["inputSchema"].contains("description"));
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  auto pos = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("list_project_team"), pos("list_projects"));
  EXPECT_LT(pos("list_project_vcs_processors"), pos("list_projects"));
  EXPECT_EQ(schemas["list_issue_links"], schemas["list_issue_custom_fields"]);
  EXPECT_EQ(schemas["list_issue_links"], schemas["list_issue_attachments"]);
  EXPECT_EQ(schemas["link_issues"], schemas["remove_issue_link"]);
  EXPECT_EQ(schemas["grant_project_role"], schemas["revoke_project_role"]);
  // Write tools publish dry_run, read-only ones do not.
  EXPECT_TRUE(schemas["update_issue"]["properties"].contains("dry_run"));
  EXPECT_FALSE(schemas["search_issues"]["properties"].contains("dry_run"));
}

TEST(ToolRouter, RecordsShareOneSchemaAndLookupsAreExact) {
  Router router = all_tools();
  EXPECT_EQ(router.size(), 53u);
  EXPECT_EQ(router.find("list_issue_links")->record.input_schema.get(),
            router.find("list_issue_custom_fields")->record.input_schema.get());
  EXPECT_EQ(router.find("get_project")->record.input_schema.get(),
            all_tools().find("get_project")->record.input_schema.get());
  for (std::string_view name : {"search_issues", "get_user"}) EXPECT_NE(router.find(name), nullptr) << name;
  for (std::string_view name : {"search_issue", "get_use", "Get_user", "GET_USER", "get_user ", ""})
    EXPECT_EQ(router.find(name), nullptr) << name;
}

TEST(ToolRouter, CallsOverTheRealRecords) {
  const OrvaneMcpServer server = full_server();
  struct Case {
    std::string params;
    std::string text_prefix;
    bool is_error;
  };
  const Case cases[] = {
      {R"({"name":"list_boards"})", "{\n  \"ran\": true", false},
      {R"({"name":"get_issue","arguments":{}})", "failed to deserialize parameters: ", true},
      {R"({"name":"get_issue","arguments":{"issue_id":"A-1","unknown":[1]}})", "{\n  \"ran\": true", false},
      {R"({"name":"delete_issue","arguments":{"issue_id":"A-1","dry_run":true}})",
       "{\n  \"dry_run\": true,\n  \"applied\": false,\n  \"tool\": \"delete_issue\",\n  \"args\": \"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto answer = answer_request(server, "tools/call", ordered_json::parse(c.params), {});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ((*answer)["isError"], c.is_error);
    ASSERT_EQ((*answer)["content"].size(), 1u);
    EXPECT_THAT((*answer)["content"][0]["text"].get<std::string>(), ::testing::StartsWith(c.text_prefix));
  }
  auto refused = answer_request(server, "tools/call",
                                ordered_json::parse(R"({"name":"search_issues","arguments":{"dry_run":true}})"), {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, kInvalidParams);
  EXPECT_THAT(refused.error().message, ::testing::StartsWith("`search_issues` is a read-only tool"));
}

}  // namespace
}  // namespace orvane::mcp
