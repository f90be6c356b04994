/*
 * Fetches articles, optionally narrowed by project, query and a maximum count, and prints them as
 * JSON or as a table. The run step hands the three filters to a single list_articles call and does
 * no filtering of its own. A failed request returns before anything is printed.
 */
#include "cli/commands/article/list.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "base/record.h"
#include "cli/commands/article/common.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/articles.h"
#include "client/output.h"

namespace orvane::commands::article::list {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List Knowledge Base articles")
      .arg(Arg("project")
               .long_name("project")
               .value_name("PROJECT")
               .help("Restrict to one project (short name, e.g. \"ABC\")")
               .into(&cli::ArticleListArgs::project))
      .arg(Arg("query")
               .short_name('q')
               .long_name("query")
               .value_name("QUERY")
               .help("Free-text query, joined with --project when both are given")
               .into(&cli::ArticleListArgs::query))
      .arg(Arg("top")
               .long_name("top")
               .value_name("TOP")
               .u32()
               .help("Return at most this many articles")
               .into(&cli::ArticleListArgs::top))
      .arg(json_flag("Emit JSON instead of a table").into(&cli::ArticleListArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // Keeps a filter that was not given apart from one given as empty text. The views point into the
  // strings of args, which run owns by value, so they stay valid throughout the request.
  const auto as_view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  ORVANE_TRY_ASSIGN(auto articles, in_context(api::list_articles(client, as_view(args.project), as_view(args.query),
                                                                 args.top),
                                              "list articles"));
  // Tested before the empty case, so a script asking for JSON gets the empty list through
  // print_json and not the sentence "No articles."
  if (args.json) {
    print_json(ctx, record::to_value(articles));
    return {};
  }
  if (articles.empty()) {
    ctx.out << "No articles.\n";
    return {};
  }
  table::Table table({"ID", "SUMMARY", "PROJECT", "PARENT", "UPDATED"});
  // The cells must follow the order of the five headers above. An article without a project or
  // parent gets an empty cell, which keeps the later columns in place.
  for (const auto& a : articles)
    table.add_row({display_id(a), a.summary, a.project ? a.project->shortName : "",
                   a.parentArticle ? display_id(*a.parentArticle) : "", output::format_millis(a.updated)});
  print_table(ctx, table);
  return {};
}

}  // namespace orvane::commands::article::list
