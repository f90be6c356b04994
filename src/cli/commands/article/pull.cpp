#include <fmt/format.h>

#include <ostream>
#include <system_error>

#include "cli/commands/article/article.h"
#include "cli/context.h"
#include "client/api/articles.h"

namespace orvane::commands::article::pull {

Status run(const config::Config& config, const cli::ArticlePullArgs& args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto article, in_context(api::get_article(client, args.article_id),
                                             fmt::format("fetch article {}", args.article_id)));
  std::filesystem::path path;
  if (args.out) {
    path = *args.out;
  } else {
    ORVANE_TRY_ASSIGN(path, default_out_path(article.idReadable, article.id));
  }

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
  ORVANE_TRY_ASSIGN(std::string text, frontmatter::write(fm, article.content));
  if (auto written = replace_article_file(path, text); !written)
    return fail(Error::caused_by(fmt::format("write {}", path.string()), std::move(written).error()));

  if (!ctx.quiet())
    ctx.out << fmt::format("Pulled article {} to {}\n", display_id(article), path.string());
  return {};
}

}  // namespace orvane::commands::article::pull
