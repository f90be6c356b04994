#include <nlohmann/json.hpp>

#include <ostream>

#include "base/record.h"
#include "cli/commands/article/article.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/articles.h"
#include "client/output.h"

namespace orvane::commands::article::list {

Status run(const config::Config& config, const cli::ArticleListArgs& args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const auto as_view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  ORVANE_TRY_ASSIGN(auto articles, in_context(api::list_articles(client, as_view(args.project), as_view(args.query),
                                                                 args.top),
                                              "list articles"));
  if (args.json) {
    print_json(ctx, record::to_value(articles));
    return {};
  }
  if (articles.empty()) {
    ctx.out << "No articles.\n";
    return {};
  }
  table::Table table({"ID", "SUMMARY", "PROJECT", "PARENT", "UPDATED"});
  for (const auto& a : articles)
    table.add_row({display_id(a), a.summary, a.project ? a.project->shortName : "",
                   a.parentArticle ? display_id(*a.parentArticle) : "", output::format_millis(a.updated)});
  print_table(ctx, table);
  return {};
}

}  // namespace orvane::commands::article::list
