/*
 * Answers the knowledge-base article tools, each with one REST operation. Reads use
 * json_or_internal, while creating and updating use written_json_or_internal, so that a write
 * already made is not reported as failed because its answer is too large.
 */
#include "mcp/tools/articles.h"

#include <nlohmann/json.hpp>

#include "client/api/articles.h"

namespace orvane::mcp::tools::articles {

ToolAnswer list_articles(ToolClient client, ListArticlesArgs args) {
  return json_or_internal(api::list_articles(*client, view(args.project_short_name), view(args.query), args.top));
}

ToolAnswer get_article(ToolClient client, ArticleIdArgs args) {
  return json_or_internal(api::get_article(*client, args.id));
}

ToolAnswer create_article(ToolClient client, CreateArticleArgs args) {
  return written_json_or_internal(*client, api::create_article(*client, args.project_short_name, args.summary,
                                                               args.content.value_or(""), view(args.parent_id)));
}

// The id is passed as it is, while summary and content go through view, since either may be left
// out.
ToolAnswer update_article(ToolClient client, UpdateArticleArgs args) {
  return written_json_or_internal(*client, api::update_article(*client, args.id, view(args.summary), view(args.content)));
}

// The operation returns no value on success, so the confirmation is built from the id in the
// arguments.
ToolAnswer delete_article(ToolClient client, DeleteArticleArgs args) {
  api::ApiResult<void> deleted = api::delete_article(*client, args.id);
  if (!deleted) return std::unexpected(error::internal_error(deleted.error()));
  util::JsonValue result = util::JsonValue::object();
  result["ok"] = true;
  result["deleted_article_id"] = args.id;
  return util::json(result);
}

}  // namespace orvane::mcp::tools::articles
