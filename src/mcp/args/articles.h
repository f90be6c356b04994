// Argument records of the knowledge-base article tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::mcp::tools::articles {

// get_article.
struct ArticleIdArgs {
  // A plain string is a required member, so a call without `id` fails to decode.
  std::string id;
  // Needed although the schema hides it: `table` asserts at compile time that the record has this
  // member with exactly this type.
  std::optional<bool> dry_run;
  bool operator==(const ArticleIdArgs&) const = default;
};

// list_articles.
struct ListArticlesArgs {
  std::optional<std::string> project_short_name;
  std::optional<std::string> query;
  // The C++ type selects the unsigned 32-bit kind, so the largest value is 4294967295.
  std::optional<std::uint32_t> top;
  std::optional<bool> dry_run;
  // Compares `dry_run` as well: a record without a value there differs from one holding false.
  bool operator==(const ListArticlesArgs&) const = default;
};

// create_article.
struct CreateArticleArgs {
  std::string project_short_name;
  std::string summary;
  std::optional<std::string> content;
  std::optional<std::string> parent_id;
  std::optional<bool> dry_run;
  bool operator==(const CreateArticleArgs&) const = default;
};

// delete_article: apart from ArticleIdArgs only so that its schema can offer
// `dry_run`.
struct DeleteArticleArgs {
  std::string id;
  std::optional<bool> dry_run;
  bool operator==(const DeleteArticleArgs&) const = default;
};

// update_article.
struct UpdateArticleArgs {
  std::string id;
  // No value means no new title was sent; an empty string is a value and stays distinct from that.
  std::optional<std::string> summary;
  std::optional<std::string> content;
  std::optional<bool> dry_run;
  bool operator==(const UpdateArticleArgs&) const = default;
};

std::string log_summary(const ArticleIdArgs& args);
std::string log_summary(const ListArticlesArgs& args);
std::string log_summary(const CreateArticleArgs& args);
std::string log_summary(const DeleteArticleArgs& args);
std::string log_summary(const UpdateArticleArgs& args);

}  // namespace orvane::mcp::tools::articles
