/*
 * Searches issues by free text and prints the matches. Family::run() connects to the server and
 * hands the client to search(), which joins the words into one query, fetches the issues and
 * writes JSON or tab-separated lines. A failed connection or fetch returns before any output.
 */
#include "cli/commands/search/search.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/issues.h"

namespace orvane::commands::search {

Status search(const cli::SearchArgs& args, const client::Client& client, cli::Context& ctx) {
  std::string query;
  for (const auto& word : args.query) {
    // Compares addresses, not text, to find the first word: by text, the words "bug bug" would run
    // together as "bugbug".
    if (&word != &args.query.front()) query += ' ';
    query += word;
  }
  // Presence decides here, so `--top 0` still takes the page call. Either outcome stays unchecked
  // until the next statement, which gives both the same "search" context.
  auto issues = args.top ? api::fetch_issues_page(client, query, args.top, std::nullopt)
                         : api::fetch_issues(client, query);
  ORVANE_TRY_ASSIGN(auto found, in_context(std::move(issues), "search"));
  if (args.json) {
    print_json(ctx, record::to_value(found));
  } else if (found.empty()) {
    // Finding nothing is still a success; with --json the empty list is printed as JSON instead.
    ctx.out << "No issues match `" << query << "`.\n";
  } else {
    for (const auto& issue : found) ctx.out << issue.idReadable << '\t' << issue.summary << '\n';
  }
  return {};
}

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Free-text issue search (shorthand for `list --query`)");
  cmd.arg(grammar::Arg("query")
              .value_name("QUERY")
              .required()
              .append()
              .help("Free-text search; joined with spaces if multiple words")
              .into(&cli::SearchArgs::query));
  cmd.arg(grammar::Arg("top")
              .long_name("top")
              .value_name("TOP")
              .u32()
              .help("Maximum number of issues to return")
              .into(&cli::SearchArgs::top));
  cmd.arg(json_flag("Emit JSON instead of a table").into(&cli::SearchArgs::json));
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  return search(args, connection.client, ctx);
}

}  // namespace orvane::commands::search
