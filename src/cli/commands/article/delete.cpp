#include <fmt/format.h>

#include <ostream>

#include "cli/commands/article/article.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/articles.h"

namespace orvane::commands::article::delete_cmd {

Status run(const config::Config& config, const cli::ArticleDeleteArgs& args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  if (ctx.dry_run()) {
    if (!ctx.quiet()) ctx.out << fmt::format("DRY-RUN: would DELETE /api/articles/{}\n", args.article_id);
    return {};
  }
  if (!args.yes) {
    ORVANE_TRY_ASSIGN(bool go_on, cli::confirm(ctx, fmt::format("Delete article {}? [y/N] ", args.article_id)));
    if (!go_on) return {};
  }
  ORVANE_TRY(in_context(api::delete_article(client, args.article_id),
                        fmt::format("delete article {}", args.article_id)));
  if (!ctx.quiet()) ctx.out << fmt::format("Deleted article {}.\n", args.article_id);
  return {};
}

}  // namespace orvane::commands::article::delete_cmd
