/*
 * Picks the name an article is shown or saved under, splits bodies into lines, and reads and
 * replaces local article files. Reading accepts only valid UTF-8. Writing ends in
 * replace_article_file, which settles the real target and its permission bits before handing over
 * the text; rewrite_article_file adds only the error context.
 */
#include "cli/commands/article/common.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "base/fs.h"
#include "base/text.h"

namespace orvane::commands::article {

namespace {

// New files get the usual permissions under the process's umask.
unsigned new_file_mode() {
  // The umask is read from procfs because umask() can report it only by changing it for the whole
  // process. 022 stands when the line is absent or does not parse.
  unsigned umask_bits = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) {
      try {
        umask_bits = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777u;
      } catch (...) {
      }
      break;
    }
  }
  // With a umask of 022 this gives 0644.
  return 0666u & ~umask_bits;
}

}  // namespace

std::string display_id(const models::Article& article) {
  return article.idReadable.empty() ? article.id : article.idReadable;
}

std::string display_id(const models::ArticleRef& article) {
  return article.idReadable.empty() ? article.id : article.idReadable;
}

Result<std::filesystem::path> default_out_path(std::string_view id_readable, std::string_view id) {
  // When both ids are empty, `shown` is empty too and is refused below.
  const std::string_view shown = id_readable.empty() ? id : id_readable;
  // A separator (or a NUL, which would cut the name short) could make a
  // server-chosen id name a file outside the working directory.
  const bool unsafe = shown.empty() || shown.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  std::filesystem::path path(fmt::format("{}.md", shown));
  if (unsafe || path.has_parent_path() || path.filename() != path)
    return fail(fmt::format("article id '{}' cannot be used as a file name; pass --out <path>", shown));
  return path;
}

std::vector<std::string_view> body_lines(std::string_view body) {
  // The views point into the caller's text, which must outlive them. "a\r\n\nb\n" gives "a", ""
  // and "b".
  std::vector<std::string_view> lines;
  while (!body.empty()) {
    const std::size_t newline = body.find('\n');
    std::string_view line = body.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    body.remove_prefix(newline + 1);
  }
  return lines;
}

Status rewrite_article_file(const std::filesystem::path& path, std::string_view content) {
  if (auto written = replace_article_file(path, content); !written)
    return fail(Error::caused_by(fmt::format("rewrite {}", path.string()), std::move(written).error()));
  return {};
}

Result<std::string> read_article_file(const std::filesystem::path& path) {
  auto content = fs::read_file(path);
  if (!content) return fail(Error::caused_by(fmt::format("read {}", path.string()), std::move(content).error()));
  if (!text::is_valid_utf8(*content))
    return fail(Error::caused_by(fmt::format("read {}", path.string()), Error("stream did not contain valid UTF-8")));
  return std::move(*content);
}

Status replace_article_file(const std::filesystem::path& path, std::string_view content) {
  // Replace what a link points to, not the link: the file that was read is
  // the one that gets the new text.
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    // A link that cannot be resolved, such as a dangling one, leaves `target` as the given path.
    auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = std::move(resolved);
  }
  unsigned mode = new_file_mode();
  struct stat st;
  // An existing regular file keeps its read, write and execute bits; the mask drops set-user-id,
  // set-group-id and sticky bits.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777u;
  return fs::replace_file(target, content, mode);
}

}  // namespace orvane::commands::article
