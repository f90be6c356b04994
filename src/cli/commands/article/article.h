// `article list|inspect|pull|push|create|delete`: knowledge-base articles,
// kept as local Markdown files with a YAML front matter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cli/commands/article/frontmatter.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/article.h"
#include "config_store/config.h"

namespace orvane::cli {

struct ArticleListArgs {
  std::optional<std::string> project;
  std::optional<std::string> query;
  std::optional<std::uint32_t> top;
  bool json = false;
};
struct ArticleInspectArgs {
  std::string article_id;
  bool full = false;
  bool json = false;
};
struct ArticlePullArgs {
  std::string article_id;
  std::optional<std::filesystem::path> out;
  bool overwrite = false;
};
struct ArticlePushArgs {
  std::filesystem::path file;
  bool ignore_stale = false;
  bool json = false;
};
struct ArticleCreateArgs {
  std::filesystem::path file;
  std::optional<std::string> project;
  std::optional<std::string> parent;
  std::optional<std::string> summary;
  bool json = false;
};
struct ArticleDeleteArgs {
  std::string article_id;
  bool yes = false;
};
using ArticleCommands = std::variant<ArticleListArgs, ArticleInspectArgs, ArticlePullArgs, ArticlePushArgs,
                                     ArticleCreateArgs, ArticleDeleteArgs>;

}  // namespace orvane::cli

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

// The whole file as UTF-8 text; "read {path}" over the reason.
Result<std::string> read_article_file(const std::filesystem::path& path);

namespace list {
Status run(const config::Config& config, const cli::ArticleListArgs& args, cli::Context& ctx);
}

namespace inspect {
Status run(const config::Config& config, const cli::ArticleInspectArgs& args, cli::Context& ctx);
void render(const models::Article& article, bool full, cli::Context& ctx);
void print_field(std::string_view label, std::string_view value, cli::Context& ctx);
}  // namespace inspect

namespace pull {
Status run(const config::Config& config, const cli::ArticlePullArgs& args, cli::Context& ctx);
}

namespace push {
Status run(const config::Config& config, const cli::ArticlePushArgs& args, cli::Context& ctx);
Status write_back(const std::filesystem::path& path, std::string_view text);
}  // namespace push

namespace create {
Status run(const config::Config& config, const cli::ArticleCreateArgs& args, cli::Context& ctx);
Result<std::string> resolve_project(const cli::ArticleCreateArgs& args, const ArticleFrontmatter* frontmatter);
std::optional<std::string> resolve_parent(const cli::ArticleCreateArgs& args, const ArticleFrontmatter* frontmatter);
Result<std::string> resolve_summary(const cli::ArticleCreateArgs& args, const ArticleFrontmatter* frontmatter,
                                    std::string_view body);
Status write_back(const std::filesystem::path& path, std::string_view text);
}  // namespace create

namespace delete_cmd {
Status run(const config::Config& config, const cli::ArticleDeleteArgs& args, cli::Context& ctx);
}

// The lines of a body: split at line feeds, one carriage return dropped at
// each line's end, no empty line after a final line feed.
std::vector<std::string_view> body_lines(std::string_view body);

struct Family {
  using Args = cli::ArticleCommands;
  static constexpr std::string_view name = "article";
  static grammar::Command command();
  // Loads the active configuration once, then runs the sub-command.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::article
