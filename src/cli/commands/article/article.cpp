/*
 * Defines the `article` command family and the helpers for its files and ids. Family::command
 * describes the subcommands and binds their arguments to one record type each; after parsing,
 * Family::run loads the active configuration and passes the chosen record to the matching
 * subcommand's run. The helpers choose the id to show, derive a default file name from it, split a
 * body into lines, read a file as UTF-8 text and replace a file while keeping its permissions.
 */
#include "cli/commands/article/article.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "base/fs.h"
#include "base/text.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"

namespace orvane::commands::article {

using grammar::Arg;

namespace {

// The command line gives paths as text; an empty one names nothing.

// New files get the usual permissions under the process's umask.
unsigned new_file_mode() {
  // The umask is read from /proc because umask(2) can tell it only by setting a new one, which
  // would affect other threads in between. The default 022 stays in use when the file cannot be
  // opened or has no such line.
  unsigned umask_bits = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) {
      try {
        // For "Umask:\t0022", substr(6) drops the label, stoul skips the tab and reads the digits
        // as octal. If they do not parse, stoul throws and the default stays.
        umask_bits = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777u;
      } catch (...) {
      }
      break;
    }
  }
  // Umask 022 gives 0644, and 077 gives 0600.
  return 0666u & ~umask_bits;
}

}  // namespace

// Each subcommand fills its own record type, and that type is what run dispatches on, so a
// subcommand added here needs a branch there as well.
grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("list")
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
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::ArticleListArgs::json)));
  cmd.subcommand(
      grammar::Command("inspect")
          .about("Inspect a single article (metadata + content preview)")
          .arg(Arg("article_id").value_name("ARTICLE_ID").required().into(&cli::ArticleInspectArgs::article_id))
          .arg(Arg("full")
                   .long_name("full")
                   .flag()
                   .help("Print the full content body (default: first 20 lines)")
                   .into(&cli::ArticleInspectArgs::full))
          .arg(json_flag("Emit JSON instead of a formatted summary").into(&cli::ArticleInspectArgs::json)));
  // Without --out the name comes from the article's id, a value the server chooses, which is why
  // default_out_path tests it before use.
  cmd.subcommand(grammar::Command("pull")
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
                              .into(&cli::ArticlePullArgs::overwrite)));
  cmd.subcommand(
      grammar::Command("push")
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
          .arg(json_flag("Emit JSON instead of a status line").into(&cli::ArticlePushArgs::json)));
  cmd.subcommand(
      grammar::Command("create")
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
                   .help(
                       "Parent article id (creates a nested article). Overrides `parent:` in the file's frontmatter if "
                       "both are present")
                   .into(&cli::ArticleCreateArgs::parent))
          .arg(Arg("summary")
                   .long_name("summary")
                   .value_name("SUMMARY")
                   .help("Override the `summary:` frontmatter field (or use the first H1 of the body if no frontmatter "
                         "exists)")
                   .into(&cli::ArticleCreateArgs::summary))
          .arg(json_flag("Emit JSON instead of a status line").into(&cli::ArticleCreateArgs::json)));
  cmd.subcommand(
      grammar::Command("delete")
          .about("Delete an article")
          .arg(Arg("article_id").value_name("ARTICLE_ID").required().into(&cli::ArticleDeleteArgs::article_id))
          .arg(Arg("yes")
                   .short_name('y')
                   .long_name("yes")
                   .flag()
                   .help("Skip the confirmation prompt")
                   .into(&cli::ArticleDeleteArgs::yes)));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage YouTrack Knowledge Base articles (pull / edit / push as Markdown)");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  // Loaded before the dispatch, so each article subcommand needs a usable active configuration,
  // and a failure here returns before any of them starts.
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  // Refers into `active`, which therefore has to live until std::visit returns.
  const config::Config& cfg = active.config;
  return std::visit(
      [&](const auto& a) -> Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cli::ArticleListArgs>) {
          return list::run(cfg, a, ctx);
        } else if constexpr (std::is_same_v<A, cli::ArticleInspectArgs>) {
          return inspect::run(cfg, a, ctx);
        } else if constexpr (std::is_same_v<A, cli::ArticlePullArgs>) {
          return pull::run(cfg, a, ctx);
        } else if constexpr (std::is_same_v<A, cli::ArticlePushArgs>) {
          return push::run(cfg, a, ctx);
        } else if constexpr (std::is_same_v<A, cli::ArticleCreateArgs>) {
          return create::run(cfg, a, ctx);
        } else {
          // Takes whatever record type is left, which is the one for delete. A new record type
          // needs its own branch above this one.
          return delete_cmd::run(cfg, a, ctx);
        }
      },
      args);
}

// Prefers the readable id and falls back to the internal one when the readable id is empty.
std::string display_id(const models::Article& article) {
  return article.idReadable.empty() ? article.id : article.idReadable;
}

// The same rule for a reference to an article, so both forms show an article under the same id.
std::string display_id(const models::ArticleRef& article) {
  return article.idReadable.empty() ? article.id : article.idReadable;
}

// Builds "<id>.md" for the current directory: "ABC-A-7" gives "ABC-A-7.md", while "../x" is
// refused for its slash. An empty id is refused too, as it would give a file called just ".md".
// The set of refused characters is passed with its length, 3, because the NUL in it would
// otherwise end the literal early.
Result<std::filesystem::path> default_out_path(std::string_view id_readable, std::string_view id) {
  const std::string_view shown = id_readable.empty() ? id : id_readable;
  // A separator (or a NUL, which would cut the name short) could make a
  // server-chosen id name a file outside the working directory.
  const bool unsafe = shown.empty() || shown.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  std::filesystem::path path(fmt::format("{}.md", shown));
  // Besides the character test, the path library has to see a single component with no parent. An
  // id of ".." passes, since the suffix turns it into the ordinary name "...md".
  if (unsafe || path.has_parent_path() || path.filename() != path)
    return fail(fmt::format("article id '{}' cannot be used as a file name; pass --out <path>", shown));
  return path;
}

// Splits at '\n' and drops one '\r' before it, so "a\r\n\r\nb\n" gives "a", "" and "b". A final
// newline adds no empty line, and an empty body gives no lines. The results are views into `body`,
// which must outlive them.
std::vector<std::string_view> body_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  while (!body.empty()) {
    const std::size_t newline = body.find('\n');
    // With no newline left, the count is npos and substr takes the rest; the loop then stops
    // below, before npos + 1 could wrap to 0 and repeat the same line forever.
    std::string_view line = body.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    body.remove_prefix(newline + 1);
  }
  return lines;
}

// Both failures, an unreadable file and bad UTF-8, carry the same "read <path>" context, so the
// user sees which file was meant. Callers get text that has passed the UTF-8 check.
Result<std::string> read_article_file(const std::filesystem::path& path) {
  auto content = fs::read_file(path);
  if (!content) return fail(Error::caused_by(fmt::format("read {}", path.string()), std::move(content).error()));
  if (!text::is_valid_utf8(*content))
    return fail(Error::caused_by(fmt::format("read {}", path.string()), Error("stream did not contain valid UTF-8")));
  // Moves the text out of the Result instead of copying it.
  return std::move(*content);
}

Status replace_article_file(const std::filesystem::path& path, std::string_view content) {
  // Replace what a link points to, not the link: the file that was read is
  // the one that gets the new text.
  std::filesystem::path target = path;
  // The error-code overloads keep file system failures from throwing. A path that cannot be
  // examined counts as no link.
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    auto resolved = std::filesystem::canonical(path, ec);
    // canonical needs an existing file, so for a dangling link it fails and the target stays the
    // path as given.
    if (!ec) target = std::move(resolved);
  }
  // The mode for a file that does not exist yet; an existing regular file overrides it below.
  unsigned mode = new_file_mode();
  struct stat st;
  // Has to be read before the replacement, while the old file is still in place. The mask keeps
  // just the permission bits: a st_mode of 0100640 gives 0640, without the file type, set-id or
  // sticky bits. Anything but a regular file leaves the default mode.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777u;
  return fs::replace_file(target, content, mode);
}

}  // namespace orvane::commands::article
