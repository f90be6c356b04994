// What the article sub-commands share: the id an article is shown by, the
// lines of a body, and the local Markdown files they read and write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/models/article.h"

namespace orvane::commands::article {

// The readable id when there is one, else the internal id.
std::string display_id(const models::Article& article);
std::string display_id(const models::ArticleRef& article);

// "<display id>.md" in the working directory. The id comes from the server,
// so one that would name anything but a plain file there is refused.
Result<std::filesystem::path> default_out_path(std::string_view id_readable, std::string_view id);

// Writes `content` over the file at `path` (the file a link points to, when
// it is one) in one atomic replacement, keeping the file's permissions.
Status replace_article_file(const std::filesystem::path& path, std::string_view content);

// replace_article_file for the file a command read, "rewrite {path}" over the reason.
Status rewrite_article_file(const std::filesystem::path& path, std::string_view content);

// The whole file as UTF-8 text; "read {path}" over the reason.
Result<std::string> read_article_file(const std::filesystem::path& path);

// The lines of a body: split at line feeds, one carriage return dropped at
// each line's end, no empty line after a final line feed.
std::vector<std::string_view> body_lines(std::string_view body);

}  // namespace orvane::commands::article
