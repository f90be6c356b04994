/*
 * Maps the arguments of the knowledge-base article tools to typed records and condenses each
 * decoded record into a log summary. A call's JSON goes through `decode_args`, driven by the
 * record's `arg_table`, and the result goes to the matching `log_summary`. Article titles and
 * bodies are not quoted in the summaries; at most a flag tells that they were sent.
 */
#include "mcp/args/articles.h"

#include "mcp/args/arg_table.h"
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::articles {

using args_detail::describe;
using util::Summary;

namespace {

using args_detail::arg;
using args_detail::DryRun;
using args_detail::table;

// The tables keep string_views, so a shared text has to outlive them; a literal does.
constexpr std::string_view kArticleIdText =
    "Article ID, either the readable ID (e.g. `PROJ-A-1`) or the database ID.";

}  // namespace

constexpr auto arg_table(record::Of<ArticleIdArgs>) {
  using A = ArticleIdArgs;
  return table<A>("ArticleIdArgs", "", DryRun::hidden, arg("id", &A::id, kArticleIdText));
}

constexpr auto arg_table(record::Of<ListArticlesArgs>) {
  using A = ListArticlesArgs;
  // All three members are optional, so a call with null or `{}` as its arguments decodes to a
  // record without values.
  return table<A>(
      "ListArticlesArgs", "", DryRun::hidden,
      arg("project_short_name", &A::project_short_name,
          "Optional project short name to filter by (e.g. `PROJ`)."),
      arg("query", &A::query, "Optional YouTrack search query to filter articles."),
      arg("top", &A::top, "Maximum number of articles to return."));
}

constexpr auto arg_table(record::Of<CreateArticleArgs>) {
  using A = CreateArticleArgs;
  return table<A>(
      "CreateArticleArgs", "", DryRun::published,
      arg("project_short_name", &A::project_short_name,
          "Project short name the article belongs to (e.g. `PROJ`)."),
      arg("summary", &A::summary, "Article summary (title)."),
      arg("content", &A::content, "Article content (Markdown)."),
      arg("parent_id", &A::parent_id, "Optional parent article ID to nest this article under."));
}

constexpr auto arg_table(record::Of<DeleteArticleArgs>) {
  using A = DeleteArticleArgs;
  // A record type has one table and the DryRun choice is part of it, so one type could not hide
  // `dry_run` for reading and show it for deleting.
  return table<A>(
      "DeleteArticleArgs",
      "Deletion takes its own arg type rather than reusing [`ArticleIdArgs`] so it\n"
      "can advertise `dry_run` in its schema while `get_article` (read-only) does\n"
      "not.",
      DryRun::published, arg("id", &A::id, kArticleIdText));
}

constexpr auto arg_table(record::Of<UpdateArticleArgs>) {
  using A = UpdateArticleArgs;
  return table<A>("UpdateArticleArgs", "", DryRun::published,
                  arg("id", &A::id, "Article ID, either the readable ID or the database ID."),
                  arg("summary", &A::summary, "New summary (title)."),
                  arg("content", &A::content, "New content (Markdown)."));
}

std::string log_summary(const ArticleIdArgs& args) {
  return Summary().add("article_id", args.id).finish();
}

std::string log_summary(const ListArticlesArgs& args) {
  return Summary()
      .opt("project", args.project_short_name)
      .opt("query", args.query)
      .opt("top", args.top)
      .finish();
}

std::string log_summary(const CreateArticleArgs& args) {
  // `has_value()` tests presence, not length: `"content": ""` still sets `has_content` to true.
  return Summary()
      .add("project", args.project_short_name)
      .opt("parent_id", args.parent_id)
      .flag("has_content", args.content.has_value())
      .finish();
}

std::string log_summary(const DeleteArticleArgs& args) {
  return Summary().add("article_id", args.id).finish();
}

std::string log_summary(const UpdateArticleArgs& args) {
  // Only `id` is required, so a call that changes nothing decodes too and shows up here with both
  // flags false.
  return Summary()
      .add("article_id", args.id)
      .flag("has_summary", args.summary.has_value())
      .flag("has_content", args.content.has_value())
      .finish();
}

}  // namespace orvane::mcp::tools::articles

namespace articles_ns = orvane::mcp::tools::articles;
// Each line emits `decode_args`, `generated_schema`, `input_schema` and `record_name` for one
// record. A new record needs this line besides its table and its `log_summary`.
ORVANE_TOOL_ARGS(articles_ns::ArticleIdArgs);
ORVANE_TOOL_ARGS(articles_ns::ListArticlesArgs);
ORVANE_TOOL_ARGS(articles_ns::CreateArticleArgs);
ORVANE_TOOL_ARGS(articles_ns::DeleteArticleArgs);
ORVANE_TOOL_ARGS(articles_ns::UpdateArticleArgs);
