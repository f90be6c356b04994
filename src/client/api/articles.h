// Knowledge-base articles: read, list, create, update, delete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/article.h"

namespace orvane::api {

inline constexpr std::string_view ARTICLE_FIELDS =
    "id,idReadable,summary,content,updated,created,hasChildren,parentArticle(id,idReadable,summary),"
    "project(id,shortName,name),tags(id,name),visibility,reporter(login,fullName)";
// Listed articles come without content, creation time, children flag, tags,
// visibility and reporter.
inline constexpr std::string_view ARTICLE_LIST_FIELDS =
    "id,idReadable,summary,updated,parentArticle(id,idReadable,summary),project(id,shortName,name)";

// The query text of a listing: "project: {P} query", "project: {P}", the
// query alone, or "" for none.
std::string article_list_query(std::optional<std::string_view> project, std::optional<std::string_view> query);

ApiResult<models::Article> get_article(const client::Client& client, std::string_view article_id);
// With `max_count`, one request for at most that many; otherwise every page.
ApiResult<std::vector<models::Article>> list_articles(const client::Client& client,
                                                      std::optional<std::string_view> project,
                                                      std::optional<std::string_view> query,
                                                      std::optional<std::uint32_t> max_count);
// Texts are sent unchanged; an empty parent id means no parent.
ApiResult<models::Article> create_article(const client::Client& client, std::string_view project,
                                          std::string_view summary, std::string_view content,
                                          std::optional<std::string_view> parent_id);
// Writes the members that are given, also when they are empty.
ApiResult<models::Article> update_article(const client::Client& client, std::string_view article_id,
                                          std::optional<std::string_view> summary,
                                          std::optional<std::string_view> content);
ApiResult<void> delete_article(const client::Client& client, std::string_view article_id);

}  // namespace orvane::api
