// Reading whole collections page by page, and reading loosely typed replies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/api_error.h"
#include "client/client.h"

namespace orvane::api {

inline constexpr std::size_t kPageSize = 100;

// `path` (which already holds a query, e.g. its fields= projection) followed
// by "&$top={}&$skip={}".
std::string page_path(std::string_view path, std::size_t top, std::size_t skip);

// Reads pages of kPageSize with skip 0, 100, 200, ... through Client::get_body
// until one holds fewer elements. `on_page` gets each page's URL and body and
// returns its element count (or the page's decode error). All or nothing: the
// first failing page ends the read with its error.
using PageReader = std::function<client::ClientResult<std::size_t>(std::string_view url, std::string_view body)>;
ApiResult<void> fetch_pages(const client::Client& client, std::string_view path, const PageReader& on_page);

// Makes room in `all` for `more` elements, its growth (by doubling) first
// taken from `room` when given; false, `all` unchanged, when refused. The
// pages of a collection are charged this way as they accumulate, each
// page's tree and records by their own decode.
template <class T>
bool grow_within(std::vector<T>& all, std::size_t more, const json::Room* room) {
  const std::size_t needed = all.size() + more;
  if (needed <= all.capacity()) return true;
  const std::size_t grown = std::max(needed, 2 * all.capacity());
  if (room && !(*room)((grown - all.capacity()) * sizeof(T))) return false;
  all.reserve(grown);
  return true;
}

// The decode error of a page whose elements outgrew the client's room.
client::ClientError outgrown_page(std::string_view url);

// Every element as a raw JSON value, in server order. A page that is not a
// JSON array is a decode error.
ApiResult<std::vector<nlohmann::ordered_json>> fetch_all_pages(const client::Client& client, std::string_view path);

// Every element decoded by `decode_page` (body text, then the client's
// reply_room -> Result<std::vector<T>>); a page that does not decode is a
// decode error naming the page's URL. Each page's elements are given back to
// the client's budget once moved on (what they held stays charged).
template <class T, class DecodePage>
ApiResult<std::vector<T>> fetch_all_pages_with(const client::Client& client, std::string_view path,
                                               DecodePage decode_page) {
  std::vector<T> all;
  auto done = fetch_pages(client, path, [&](std::string_view url, std::string_view body)
                                            -> client::ClientResult<std::size_t> {
    auto page = decode_page(body, client.reply_room());
    if (!page)
      return std::unexpected(
          client::ClientError(client::ClientError::Decode{std::string(url), page.error().to_string()}));
    const std::size_t n = page->size();
    if (!grow_within(all, n, client.reply_room())) return std::unexpected(outgrown_page(url));
    for (auto& element : *page) all.push_back(std::move(element));
    // The page's own elements, their contents moved on, are freed with it.
    page->clear();
    page->shrink_to_fit();
    client.give_back_built(n * sizeof(T));
    return n;
  });
  if (!done) return std::unexpected(done.error());
  return all;
}

// value[outer][inner] when that is a JSON string; otherwise "".
std::string nested_str(const nlohmann::ordered_json& value, std::string_view outer, std::string_view inner);

}  // namespace orvane::api
