/*
 * Builds the requests for knowledge-base articles and hands them to the shared record helpers,
 * which return the decoded models. Each function checks its arguments before sending anything, so
 * a call with missing input costs no request. Ids and query text are percent-encoded into the URL,
 * while article texts travel in a JSON body.
 */
#include "client/api/articles.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"
#include "client/api/projects.h"
#include "client/api/records.h"

namespace orvane::api {
namespace {

// Shared by reading and updating, so an update asks for the same fields in its reply as a read
// does.
std::string article_path(std::string_view article_id) {
  return fmt::format("/api/articles/{}?fields={}", url::percent_encode_component(article_id), ARTICLE_FIELDS);
}

// POST of a JSON body whose reply is the whole article.

}  // namespace

// A blank query next to a project is dropped, but without a project the query is returned as it
// is. Project DEMO with query "tag: x" gives "project: {DEMO} tag: x"; in the format string,
// doubled braces print one and the inner pair takes the value.
std::string article_list_query(std::optional<std::string_view> project, std::optional<std::string_view> query) {
  if (!project) return query ? std::string(*query) : std::string();
  if (query && !text::trim(*query).empty()) return fmt::format("project: {{{}}} {}", *project, *query);
  return fmt::format("project: {{{}}}", *project);
}

ApiResult<models::Article> get_article(const client::Client& client, std::string_view article_id) {
  return get_record<models::Article>(client, article_path(article_id));
}

ApiResult<std::vector<models::Article>> list_articles(const client::Client& client,
                                                      std::optional<std::string_view> project,
                                                      std::optional<std::string_view> query,
                                                      std::optional<std::uint32_t> max_count) {
  // The path already carries the fields parameter, so whatever is added later starts with "&".
  std::string path = fmt::format("/api/articles?fields={}", ARTICLE_LIST_FIELDS);
  if (const std::string text = article_list_query(project, query); !text.empty())
    path += "&query=" + url::percent_encode_component(text);
  // A limit of 0 still counts as given and is sent as $top=0; only an absent limit leads to
  // fetching all records.
  if (max_count) return get_record<std::vector<models::Article>>(client, fmt::format("{}&$top={}", path, *max_count));
  return fetch_all_records<models::Article>(client, path);
}

ApiResult<models::Article> create_article(const client::Client& client, std::string_view project,
                                          std::string_view summary, std::string_view content,
                                          std::optional<std::string_view> parent_id) {
  // Trimming serves only to detect blank input; the project and summary are passed on untrimmed.
  if (text::trim(project).empty()) return std::unexpected(ApiError::invalid("project short name is required"));
  if (text::trim(summary).empty()) return std::unexpected(ApiError::invalid("article summary is required"));
  // The body refers to the project by id, so the short name is resolved first, and a failure there
  // ends the call before any article is posted.
  ORVANE_TRY_ASSIGN(auto project_id, resolve_project_id(client, project));

  json::Json body = json::Json::object();
  // The double braces make an object with one member, {"id": ...}; a single pair would make a
  // two-element array.
  body["project"] = {{"id", project_id}};
  body["summary"] = std::string(summary);
  body["content"] = std::string(content);
  if (parent_id && !parent_id->empty()) body["parentArticle"] = {{"id", std::string(*parent_id)}};
  return post_record<models::Article>(client, fmt::format("/api/articles?fields={}", ARTICLE_FIELDS), body);
}

ApiResult<models::Article> update_article(const client::Client& client, std::string_view article_id,
                                          std::optional<std::string_view> summary,
                                          std::optional<std::string_view> content) {
  // Absent and empty differ here: an empty content is a valid update that clears the text, and
  // only a call with neither member is refused.
  if (!summary && !content)
    return std::unexpected(ApiError::invalid("nothing to update: pass at least one of summary, content"));
  json::Json body = json::Json::object();
  if (summary) body["summary"] = std::string(*summary);
  if (content) body["content"] = std::string(*content);
  return post_record<models::Article>(client, article_path(article_id), body);
}

// Success carries no value; a client error is converted to an ApiError.
ApiResult<void> delete_article(const client::Client& client, std::string_view article_id) {
  auto deleted = client.delete_ignore(fmt::format("/api/articles/{}", url::percent_encode_component(article_id)));
  if (!deleted) return std::unexpected(ApiError(std::move(deleted).error()));
  return {};
}

}  // namespace orvane::api
