/*
 * Reads a collection in pages and hands every page's text to a reader callback. fetch_pages()
 * drives the requests and returns each reply's bytes to the client's budget; fetch_all_pages()
 * supplies a reader that decodes a page and moves its elements into one vector. An error from
 * either side ends the loop, and the elements gathered so far are dropped.
 */
#include "client/paging.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace orvane::api {

std::string page_path(std::string_view path, std::size_t top, std::size_t skip) {
  return fmt::format("{}&$top={}&$skip={}", path, top, skip);
}

ApiResult<void> fetch_pages(const client::Client& client, std::string_view path, const PageReader& on_page) {
  for (std::size_t skip = 0;; skip += kPageSize) {
    const std::string page = page_path(path, kPageSize, skip);
    auto body = client.get_body(page);
    if (!body) return std::unexpected(ApiError(body.error()));
    auto count = on_page(client.url_for(page), *body);
    // The page's text is freed here, whatever was made of it.
    const std::size_t bytes = body->size();
    body->clear();
    body->shrink_to_fit();
    client.give_back_reply(bytes);
    if (!count) return std::unexpected(ApiError(count.error()));
    // A short page is the last one. A collection of exactly 200 elements takes three requests, the
    // third returning none.
    if (*count < kPageSize) return {};
  }
}

ApiResult<std::vector<nlohmann::ordered_json>> fetch_all_pages(const client::Client& client, std::string_view path) {
  std::vector<nlohmann::ordered_json> all;
  auto done = fetch_pages(client, path, [&](std::string_view url, std::string_view body)
                                            -> client::ClientResult<std::size_t> {
    auto page = client::decode_json(url, body, client.reply_room());
    if (!page) return std::unexpected(page.error());
    if (!page->is_array())
      return std::unexpected(client::ClientError(
          client::ClientError::Decode{std::string(url), fmt::format("expected a JSON array, got {}", page->type_name())}));
    const std::size_t n = page->size();
    // Room is reserved before the elements are moved, so the push_back calls below cause no growth
    // that was not charged first.
    if (!grow_within(all, n, client.reply_room())) return std::unexpected(outgrown_page(url));
    for (auto& element : *page) all.push_back(std::move(element));
    return n;
  });
  if (!done) return std::unexpected(done.error());
  return all;
}

client::ClientError outgrown_page(std::string_view url) {
  return client::ClientError(client::ClientError::Decode{std::string(url), "the pages outgrew the room they were given"});
}

// Each level is looked up with find() and tested for its type, because operator[] on a const value
// needs the key to exist.
std::string nested_str(const nlohmann::ordered_json& value, std::string_view outer, std::string_view inner) {
  if (!value.is_object()) return "";
  auto o = value.find(outer);
  if (o == value.end() || !o->is_object()) return "";
  auto i = o->find(inner);
  if (i == o->end() || !i->is_string()) return "";
  return i->get<std::string>();
}

}  // namespace orvane::api
