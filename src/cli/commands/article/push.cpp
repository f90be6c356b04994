#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/commands/article/article.h"
#include "cli/context.h"
#include "client/api/articles.h"

namespace orvane::commands::article::push {

Status write_back(const std::filesystem::path& path, std::string_view text) {
  if (auto written = replace_article_file(path, text); !written)
    return fail(Error::caused_by(fmt::format("rewrite {}", path.string()), std::move(written).error()));
  return {};
}

Status run(const config::Config& config, const cli::ArticlePushArgs& args, cli::Context& ctx) {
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
  if (remote.updated > local.updated && !args.ignore_stale)
    return fail(fmt::format(
        "remote article {} was updated after local snapshot (remote: {}, local: {}); pass --ignore-stale to push "
        "anyway",
        local.id, remote.updated, local.updated));
  if (body_unchanged && local.summary == remote.summary) {
    if (!ctx.quiet()) ctx.out << fmt::format("No changes to push for {} ({}).\n", local.id, shown);
    return {};
  }

  ORVANE_TRY_ASSIGN(auto updated, in_context(api::update_article(client, local.id, local.summary, doc.body),
                                             fmt::format("update article {}", local.id)));
  ORVANE_TRY_ASSIGN(ArticleFrontmatter fresh, ArticleFrontmatter::from_article(updated));
  ORVANE_TRY_ASSIGN(std::string new_text, frontmatter::write(fresh, doc.body));
  ORVANE_TRY(write_back(args.file, new_text));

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
