// Knowledge-base articles and the short records nested in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "client/models/user.h"

namespace orvane::models {

struct ArticleRef {
  std::string id;
  std::string idReadable;
  std::string summary;
  bool operator==(const ArticleRef&) const = default;
};

// All three members are strings, so swapped values in a positional initialiser still compile; the
// order is id, shortName, name.
struct ArticleProjectRef {
  std::string id;
  std::string shortName;
  std::string name;
  bool operator==(const ArticleProjectRef&) const = default;
};

struct ArticleTag {
  std::string id;
  std::string name;
  bool operator==(const ArticleTag&) const = default;
};

// Default construction gives empty texts, zero times, no tags and no nested records. Equality
// covers every member, so a changed updated time alone makes two copies of one article unequal.
struct Article {
  std::string id;
  std::string idReadable;
  std::string summary;
  std::string content;       // Markdown
  std::int64_t updated = 0;  // epoch milliseconds, UTC
  std::int64_t created = 0;
  bool hasChildren = false;
  // Empty when no parent is recorded, which differs from a reference whose three strings are
  // empty.
  std::optional<ArticleRef> parentArticle;
  std::optional<ArticleProjectRef> project;
  // Equality is sensitive to order: the same two tags listed the other way round make the articles
  // unequal.
  std::vector<ArticleTag> tags;
  std::optional<json::RawValue> visibility;  // kept as sent, never interpreted
  std::optional<Author> reporter;
  bool operator==(const Article&) const = default;
};

// The return type is deduced, so the body has to be visible before any call; that keeps it in the
// header.
constexpr auto describe(record::Of<ArticleRef>) {
  using namespace record;
  return schema<ArticleRef>("ArticleRef",
                            field("id", &ArticleRef::id, null_empty),
                            field("idReadable", &ArticleRef::idReadable, null_empty),
                            field("summary", &ArticleRef::summary, null_empty));
}

constexpr auto describe(record::Of<ArticleProjectRef>) {
  using namespace record;
  return schema<ArticleProjectRef>("ArticleProjectRef",
                                   field("id", &ArticleProjectRef::id, null_empty),
                                   field("shortName", &ArticleProjectRef::shortName, null_empty),
                                   field("name", &ArticleProjectRef::name, null_empty));
}

constexpr auto describe(record::Of<ArticleTag>) {
  using namespace record;
  return schema<ArticleTag>("ArticleTag",
                            field("id", &ArticleTag::id, null_empty),
                            field("name", &ArticleTag::name, null_empty));
}

constexpr auto describe(record::Of<Article>) {
  using namespace record;
  // No field is marked required, not even id. The texts and the tags list are marked null_empty,
  // while the times, the flag and the four optional members pass no option.
  return schema<Article>("Article",
                         field("id", &Article::id, null_empty),
                         field("idReadable", &Article::idReadable, null_empty),
                         field("summary", &Article::summary, null_empty),
                         field("content", &Article::content, null_empty),
                         field("updated", &Article::updated),
                         field("created", &Article::created),
                         field("hasChildren", &Article::hasChildren),
                         field("parentArticle", &Article::parentArticle),
                         field("project", &Article::project),
                         field("tags", &Article::tags, null_empty),
                         field("visibility", &Article::visibility),
                         field("reporter", &Article::reporter));
}

}  // namespace orvane::models
