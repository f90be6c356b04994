// The knowledge-base article tools.
#pragma once

#include "mcp/args/articles.h"
#include "mcp/tools/outcome.h"

namespace orvane::mcp::tools::articles {

// Listed articles carry no content; get_article has it.
ToolAnswer list_articles(ToolClient client, ListArticlesArgs args);
ToolAnswer get_article(ToolClient client, ArticleIdArgs args);
// The new article as the server answers the write; no content sends "".
ToolAnswer create_article(ToolClient client, CreateArticleArgs args);
ToolAnswer update_article(ToolClient client, UpdateArticleArgs args);
// {"ok": true, "deleted_article_id"} with the id as given.
ToolAnswer delete_article(ToolClient client, DeleteArticleArgs args);

}  // namespace orvane::mcp::tools::articles
