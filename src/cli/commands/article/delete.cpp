/*
 * Deletes one article by id, asking first unless `--yes` was given. The dry-run check comes before
 * the question, so a dry run neither prompts nor sends the delete request.
 */
#include "cli/commands/article/delete.h"

#include <fmt/format.h>

#include <ostream>

#include "cli/commands/article/common.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/api/articles.h"

namespace orvane::commands::article::delete_cmd {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Delete an article")
      .arg(Arg("article_id").value_name("ARTICLE_ID").required().into(&cli::ArticleDeleteArgs::article_id))
      .arg(Arg("yes")
               .short_name('y')
               .long_name("yes")
               .flag()
               .help("Skip the confirmation prompt")
               .into(&cli::ArticleDeleteArgs::yes));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  // The client is obtained even for a dry run, so a failure here ends that as well.
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  if (ctx.dry_run()) {
    if (!ctx.quiet()) ctx.out << fmt::format("DRY-RUN: would DELETE /api/articles/{}\n", args.article_id);
    return {};
  }
  if (!args.yes) {
    ORVANE_TRY_ASSIGN(bool go_on, cli::confirm(ctx, fmt::format("Delete article {}? [y/N] ", args.article_id)));
    // Declining is a normal outcome: the command returns success, prints nothing more and sends no
    // request.
    if (!go_on) return {};
  }
  // The success line below is reached only when the request did not fail.
  ORVANE_TRY(in_context(api::delete_article(client, args.article_id),
                        fmt::format("delete article {}", args.article_id)));
  if (!ctx.quiet()) ctx.out << fmt::format("Deleted article {}.\n", args.article_id);
  return {};
}

}  // namespace orvane::commands::article::delete_cmd
