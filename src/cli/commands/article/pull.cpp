/*
 * Fetches one article and writes it to a local file as front matter plus body, the form the push
 * command reads back. The target path is settled first, then a dry run stops, then an existing
 * file is refused unless --overwrite was given. Only after that is the text built and written.
 */
#include "cli/commands/article/pull.h"

#include <fmt/format.h>

#include <ostream>
#include <system_error>

#include "cli/commands/article/common.h"
#include "cli/commands/article/frontmatter.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "client/api/articles.h"

namespace orvane::commands::article::pull {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Download one article to a local Markdown file with YAML frontmatter")
      .arg(Arg("article_id").value_name("ARTICLE_ID").required().into(&cli::ArticlePullArgs::article_id))
      .arg(Arg("out")
               .long_name("out")
               .value_name("OUT")
               .path()
               .help("Output path. Default: ./<id>.md in the current directory")
               .into(&cli::ArticlePullArgs::out, grammar::optional_non_empty_path))
      .arg(Arg("overwrite")
               .long_name("overwrite")
               .flag()
               .help("Overwrite the output file if it already exists")
               .into(&cli::ArticlePullArgs::overwrite));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto article, in_context(api::get_article(client, args.article_id),
                                             fmt::format("fetch article {}", args.article_id)));
  std::filesystem::path path;
  if (args.out) {
    path = *args.out;
  } else {
    // The default name is made from the fetched article's own ids, not from the id the user typed,
    // so it can be worked out only after the fetch.
    ORVANE_TRY_ASSIGN(path, default_out_path(article.idReadable, article.id));
  }

  // The article has already been fetched here, because the message needs its display id and
  // perhaps its default path. Nothing has been written yet.
  if (ctx.dry_run()) {
    if (!ctx.quiet())
      ctx.out << fmt::format("DRY-RUN: would write article {} to {}\n", display_id(article), path.string());
    return {};
  }

  // Anything at the path counts, a dangling link included; a path that
  // cannot be examined is treated as free.
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::exists(status) && !args.overwrite)
    return fail(fmt::format("{} already exists; pass --overwrite to replace it", path.string()));

  ORVANE_TRY_ASSIGN(ArticleFrontmatter fm, ArticleFrontmatter::from_article(article));
  // The whole text is built in memory before the file is touched, so a failure in the digest or
  // the rendering leaves an existing file as it was.
  ORVANE_TRY_ASSIGN(std::string text, frontmatter::write(fm, article.content));
  if (auto written = replace_article_file(path, text); !written)
    return fail(Error::caused_by(fmt::format("write {}", path.string()), std::move(written).error()));

  if (!ctx.quiet())
    ctx.out << fmt::format("Pulled article {} to {}\n", display_id(article), path.string());
  return {};
}

}  // namespace orvane::commands::article::pull
