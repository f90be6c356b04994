/*
 * Sends the summary and body of a local article file to the server, then rewrites the file to
 * match the new remote state. The front matter carries what the decision needs: the article id,
 * the update time of the local snapshot and the digest of the body at that time. The order is
 * parse, compare digests, fetch the remote article, check for staleness, update, rewrite. A dry
 * run ends before the remote fetch.
 */
#include "cli/commands/article/push.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/commands/article/common.h"
#include "cli/commands/article/frontmatter.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/articles.h"

namespace orvane::commands::article::push {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Push edits from a local Markdown file back to YouTrack")
      .arg(Arg("file")
               .value_name("FILE")
               .path()
               .required()
               .help("Markdown file produced by `orvane article pull` (or `create`)")
               .into(&cli::ArticlePushArgs::file, grammar::non_empty_path))
      .arg(Arg("ignore_stale")
               .long_name("ignore-stale")
               .flag()
               .help("Push even when the remote `updated` is newer than the local snapshot (default: refuse, "
                     "to avoid clobbering a concurrent edit). The flag is `--ignore-stale` rather than "
                     "`--force` to match the no-force-flag rule")
               .into(&cli::ArticlePushArgs::ignore_stale))
      .arg(json_flag("Emit JSON instead of a status line").into(&cli::ArticlePushArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string shown = args.file.string();
  ORVANE_TRY_ASSIGN(std::string text, read_article_file(args.file));
  ORVANE_TRY_ASSIGN(frontmatter::Document doc,
                    with_context(frontmatter::read(text), fmt::format("parse frontmatter in {}", shown)));
  const ArticleFrontmatter& local = doc.frontmatter;
  if (local.id.empty())
    return fail(
        "frontmatter is missing `id:`; cannot push without an article id. Use `orvane article create` for new "
        "articles.");
  // The digest tells whether the body was edited without asking the server. A file with no
  // content_sha256 key reads as empty text, which can't equal 64 digits, so its body counts as
  // changed.
  ORVANE_TRY_ASSIGN(std::string body_digest, frontmatter::sha256_hex(doc.body));
  const bool body_unchanged = body_digest == local.content_sha256;

  if (ctx.dry_run()) {
    if (!ctx.quiet()) {
      if (body_unchanged) {
        ctx.out << fmt::format("DRY-RUN: body unchanged for {} ({}); would skip POST\n", local.id, shown);
      } else {
        ctx.out << fmt::format("DRY-RUN: would POST /api/articles/{} with updated content from {}\n", local.id,
                               shown);
      }
    }
    return {};
  }

  ORVANE_TRY_ASSIGN(auto remote, in_context(api::get_article(client, local.id),
                                            fmt::format("fetch remote article {} for stale check", local.id)));
  // Equal times pass: with a local time of 1000, a remote 1000 goes on and 1001 is refused. A file
  // without an updated key reads as 0, so any later remote time needs --ignore-stale.
  if (remote.updated > local.updated && !args.ignore_stale)
    return fail(fmt::format(
        "remote article {} was updated after local snapshot (remote: {}, local: {}); pass --ignore-stale to push "
        "anyway",
        local.id, remote.updated, local.updated));
  // The summary is compared as well, so a change to the title alone is still pushed. As the stale
  // check comes first, an outdated file is refused even if it holds no edits.
  if (body_unchanged && local.summary == remote.summary) {
    if (!ctx.quiet()) ctx.out << fmt::format("No changes to push for {} ({}).\n", local.id, shown);
    return {};
  }

  ORVANE_TRY_ASSIGN(auto updated, in_context(api::update_article(client, local.id, local.summary, doc.body),
                                             fmt::format("update article {}", local.id)));
  // The front matter is taken from the server's reply to pick up the new update time. With the old
  // time left in the file, the next push would be refused as stale. The body written back is the
  // local one.
  ORVANE_TRY_ASSIGN(ArticleFrontmatter fresh, ArticleFrontmatter::from_article(updated));
  ORVANE_TRY_ASSIGN(std::string new_text, frontmatter::write(fresh, doc.body));
  // The article is already changed on the server at this point. A failure here returns an error,
  // and the success report is not printed.
  ORVANE_TRY(rewrite_article_file(args.file, new_text));

  ctx.report(args.json,
             {{"action", "article_push"},
              {"id", updated.id},
              {"id_readable", updated.idReadable},
              {"summary", updated.summary},
              {"updated", updated.updated},
              {"file", shown},
              {"ok", true}},
             fmt::format("Pushed {} ({} bytes) to {}.", shown, doc.body.size(), updated.idReadable));
  return {};
}

}  // namespace orvane::commands::article::push
