/*
 * Creates an article from a local file and then brings that file in line with the server's answer.
 * The text is split into optional front matter and body, and project, parent and summary are each
 * resolved with the command line ahead of the front matter. A dry run stops after that, so it
 * still reports an unreadable file or a missing value. Otherwise the article is posted, new front
 * matter is built from the reply, and the file is replaced last, with the same body below it.
 */
#include "cli/commands/article/create.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <ostream>

#include "base/text.h"
#include "cli/commands/article/common.h"
#include "cli/commands/article/frontmatter.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/articles.h"

namespace orvane::commands::article::create {

using grammar::Arg;

namespace {
// How far into the body a "# Heading" may stand to give the summary.
constexpr std::size_t kHeadingLines = 50;

// An empty value counts as not given at both levels, so `--project ""` falls through to the front
// matter. With neither set the command fails before any create request.
Result<std::string> resolve_project(const cli::ArticleCreateArgs& args, const ArticleFrontmatter* frontmatter) {
  if (args.project && !args.project->empty()) return *args.project;
  if (frontmatter && !frontmatter->project.empty()) return frontmatter->project;
  return fail("project short name is required: pass --project or set `project:` in the file's frontmatter");
}

// A parent is optional, so nothing found means a top-level article, not an error. An empty
// `--parent` does not clear a `parent:` in the file; that one is then used.
std::optional<std::string> resolve_parent(const cli::ArticleCreateArgs& args, const ArticleFrontmatter* frontmatter) {
  if (args.parent && !args.parent->empty()) return *args.parent;
  if (frontmatter && !frontmatter->parent.empty()) return frontmatter->parent;
  return std::nullopt;
}

// Blank summaries are skipped, but one that is accepted is returned with its outer whitespace
// intact; only a heading is trimmed.
Result<std::string> resolve_summary(const cli::ArticleCreateArgs& args, const ArticleFrontmatter* frontmatter,
                                    std::string_view body) {
  if (args.summary && !text::trim(*args.summary).empty()) return *args.summary;
  if (frontmatter && !text::trim(frontmatter->summary).empty()) return frontmatter->summary;
  const auto lines = body_lines(body);
  for (std::size_t i = 0; i < lines.size() && i < kHeadingLines; ++i) {
    // Indentation before the mark is ignored. "## Part" and "#Part" do not match, because a space
    // must follow the first "#".
    const std::string_view line = text::trim_start(lines[i]);
    if (!line.starts_with("# ")) continue;
    const std::string_view heading = text::trim(line.substr(2));
    // A heading mark with nothing after it does not end the search; a later line may still supply
    // the summary.
    if (!heading.empty()) return std::string(heading);
  }
  return fail(
      "article summary is required: pass --summary, set `summary:` in the file's frontmatter, or start the body "
      "with a `# Heading` line");
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Create a new article from a local Markdown file")
      .arg(Arg("file")
               .value_name("FILE")
               .path()
               .required()
               .help("Local Markdown file. Frontmatter is optional; if `project:` is set in frontmatter and "
                     "`--project` is omitted, the frontmatter wins")
               .into(&cli::ArticleCreateArgs::file, grammar::non_empty_path))
      .arg(Arg("project")
               .long_name("project")
               .value_name("PROJECT")
               .help("Project short name. Overrides any `project:` in the file's frontmatter")
               .into(&cli::ArticleCreateArgs::project))
      .arg(Arg("parent")
               .long_name("parent")
               .value_name("PARENT")
               .help("Parent article id (creates a nested article). Overrides `parent:` in the file's frontmatter if "
                     "both are present")
               .into(&cli::ArticleCreateArgs::parent))
      .arg(Arg("summary")
               .long_name("summary")
               .value_name("SUMMARY")
               .help("Override the `summary:` frontmatter field (or use the first H1 of the body if no frontmatter "
                     "exists)")
               .into(&cli::ArticleCreateArgs::summary))
      .arg(json_flag("Emit JSON instead of a status line").into(&cli::ArticleCreateArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string shown = args.file.string();
  ORVANE_TRY_ASSIGN(std::string text, read_article_file(args.file));

  std::optional<ArticleFrontmatter> local;
  std::string body;
  // Text that opens with "---" after leading whitespace is held to the strict reader, which wants
  // the fence at the very first byte. A blank line before the fence is therefore an error, and the
  // metadata is not posted as part of the body.
  if (text::trim_start(text).starts_with("---")) {
    ORVANE_TRY_ASSIGN(frontmatter::Document doc,
                      with_context(frontmatter::read(text), fmt::format("parse frontmatter in {}", shown)));
    local = std::move(doc.frontmatter);
    body = std::move(doc.body);
  } else {
    body = std::move(text);
  }
  // Points into `local`, so `local` must stay in place while the resolvers run; null means the
  // file had no front matter.
  const ArticleFrontmatter* fm = local ? &*local : nullptr;

  ORVANE_TRY_ASSIGN(std::string project, resolve_project(args, fm));
  const std::optional<std::string> parent = resolve_parent(args, fm);
  ORVANE_TRY_ASSIGN(std::string summary, resolve_summary(args, fm, body));

  if (ctx.dry_run()) {
    if (!ctx.quiet())
      ctx.out << fmt::format("DRY-RUN: would POST /api/articles for project '{}' with summary '{}'\n", project,
                             summary);
    return {};
  }

  // A view of `parent`'s text, so that string has to outlive the request.
  const std::optional<std::string_view> parent_id = parent ? std::optional<std::string_view>(*parent) : std::nullopt;
  ORVANE_TRY_ASSIGN(auto created,
                    in_context(api::create_article(client, project, summary, body, parent_id), "create article"));
  // The ids, the update value and the content hash come from the server's reply, since a new file
  // has none of them yet. This needs the request to have succeeded, and an error from here on
  // leaves the article existing on the server.
  ORVANE_TRY_ASSIGN(ArticleFrontmatter fresh, ArticleFrontmatter::from_article(created));
  ORVANE_TRY_ASSIGN(std::string new_text, frontmatter::write(fresh, body));
  ORVANE_TRY(rewrite_article_file(args.file, new_text));

  ctx.report(args.json,
             {{"action", "article_create"},
              {"id", created.id},
              {"id_readable", created.idReadable},
              {"summary", created.summary},
              {"project", project},
              {"file", shown},
              {"ok", true}},
             fmt::format("Created article {}: {} (frontmatter written back to {})", display_id(created),
                         created.summary, shown));
  return {};
}

}  // namespace orvane::commands::article::create
