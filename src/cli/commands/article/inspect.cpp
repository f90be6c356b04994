/*
 * Shows one article as labelled fields followed by its content, or as JSON. The run step fetches
 * the article by the id the user typed and then chooses between print_json, which gets the whole
 * record, and render, which writes text for people. The preview limit belongs to render alone, so
 * --full has no effect on JSON output.
 */
#include "cli/commands/article/inspect.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <ostream>

#include "base/record.h"
#include "cli/commands/article/common.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/articles.h"
#include "client/output.h"

namespace orvane::commands::article::inspect {

using grammar::Arg;

namespace {
constexpr std::size_t kPreviewLines = 20;

// The colon joins the label before padding, so "Internal ID:" exactly fills the 12 columns and
// "Tags:" gets seven spaces. An empty value prints as N/A, which lets callers pass empty text for
// something absent.
void print_field(std::string_view label, std::string_view value, cli::Context& ctx) {
  ctx.out << fmt::format("  {:<12} {}\n", fmt::format("{}:", label), value.empty() ? "N/A" : value);
}

void render(const models::Article& article, bool full, cli::Context& ctx) {
  ctx.out << fmt::format("{}: {}\n\nFields:\n", display_id(article), article.summary);

  std::string project = "N/A";
  if (article.project) {
    const auto& p = *article.project;
    project = p.name.empty() ? p.shortName : fmt::format("{} ({})", p.name, p.shortName);
  }
  std::string parent = "N/A";
  if (article.parentArticle) {
    const auto& p = *article.parentArticle;
    // A parent that came without a summary is shown by its id alone, which avoids empty
    // parentheses.
    parent = p.summary.empty() ? display_id(p) : fmt::format("{} ({})", display_id(p), p.summary);
  }
  std::string tags;
  // The separator depends on the text gathered so far: tags a and b give "a, b". With no tags the
  // text stays empty and print_field turns it into N/A.
  for (const auto& tag : article.tags) tags += (tags.empty() ? "" : ", ") + tag.name;

  print_field("Project", project, ctx);
  print_field("Parent", parent, ctx);
  print_field("Updated", output::format_millis(article.updated), ctx);
  print_field("Created", output::format_millis(article.created), ctx);
  print_field("Tags", tags, ctx);
  print_field("Internal ID", article.id, ctx);

  ctx.out << "\nContent:\n";
  if (article.content.empty()) {
    ctx.out << "  (empty)\n";
    return;
  }
  const auto lines = body_lines(article.content);
  // With 25 lines and no --full, 20 are printed and the note below reports 5 more; with --full the
  // two counts are equal and the note is left out.
  const std::size_t shown = full ? lines.size() : std::min(lines.size(), kPreviewLines);
  for (std::size_t i = 0; i < shown; ++i) ctx.out << "  " << lines[i] << '\n';
  if (shown < lines.size())
    ctx.out << fmt::format("  ... ({} more lines, pass --full or `orvane article pull` to read the rest)\n",
                           lines.size() - shown);
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Inspect a single article (metadata + content preview)")
      .arg(Arg("article_id").value_name("ARTICLE_ID").required().into(&cli::ArticleInspectArgs::article_id))
      .arg(Arg("full")
               .long_name("full")
               .flag()
               .help("Print the full content body (default: first 20 lines)")
               .into(&cli::ArticleInspectArgs::full))
      .arg(json_flag("Emit JSON instead of a formatted summary").into(&cli::ArticleInspectArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto article, in_context(api::get_article(client, args.article_id),
                                             fmt::format("inspect article {}", args.article_id)));
  if (args.json) {
    print_json(ctx, record::to_value(article));
    return {};
  }
  render(article, args.full, ctx);
  return {};
}

}  // namespace orvane::commands::article::inspect
