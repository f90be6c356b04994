// Reading typed records through the client: one GET, or every page of a
// collection. A reply that does not decode is the decode error of its URL.
// For the operations' .cpp files only: it brings the full JSON header.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/paging.h"

namespace orvane::api {

// `body` decoded as T, what the decode builds charged to the client's reply
// room; the text's tree, freed once the record is made, is given back then.
// `refused`, when given, is set when the room refused what the decode built;
// `held`, when given, to what the record made holds of the room, for the
// caller to give back once it frees the record.
template <class T>
client::ClientResult<T> decode_reply(std::string_view url, std::string_view body, const client::Client& client,
                                     bool* refused = nullptr, std::size_t* held = nullptr) {
  const json::Room* room = client.reply_room();
  std::size_t taken = 0;
  const json::Room charged = [room, refused, &taken](std::size_t bytes) {
    if ((*room)(bytes)) {
      taken += bytes;
      return true;
    }
    if (refused) *refused = true;
    return false;
  };
  std::size_t spare = 0;
  auto record = room ? record::decode<T>(body, charged, spare) : record::decode<T>(body);
  client.give_back_built(spare);
  if (!record)
    return std::unexpected(client::ClientError(client::ClientError::Decode{std::string(url), record.error().to_string()}));
  if (held) *held = taken - std::min(spare, taken);
  return std::move(*record);
}

// The reply's text is given back once its record is made; `held` as
// decode_reply sets it.
template <class T>
ApiResult<T> get_record(const client::Client& client, std::string_view path, std::size_t* held = nullptr) {
  auto body = client.get_body(path);
  if (!body) return std::unexpected(ApiError(std::move(body).error()));
  auto record = decode_reply<T>(client.url_for(path), *body, client, nullptr, held);
  const std::size_t bytes = body->size();
  body->clear();
  body->shrink_to_fit();
  client.give_back_reply(bytes);
  if (!record) return std::unexpected(ApiError(std::move(record).error()));
  return std::move(*record);
}

// What `make` makes of the record at `path`, read only for that: the record
// is freed once it is made and what it held given back, so that a call
// reading many keeps only what it makes of each.
template <class T, class Make>
auto get_made_of(const client::Client& client, std::string_view path, Make make)
    -> ApiResult<std::invoke_result_t<Make&, const T&>> {
  std::size_t held = 0;
  auto made = [&]() -> ApiResult<std::invoke_result_t<Make&, const T&>> {
    ORVANE_TRY_ASSIGN(const auto record, get_record<T>(client, path, &held));
    return make(record);
  }();
  client.give_back_built(held);
  return made;
}

// A write's reply's tree decoded as T, what is built charged to the client's
// room; one whose record passes it is unread, as the write was made.
template <class T>
client::ClientResult<T> decode_tree(const client::Client& client, std::string_view path, const json::Json& value) {
  const json::Room* room = client.reply_room();
  if (!room) {
    auto record = record::decode_value<T>(value);
    if (!record)
      return std::unexpected(
          client::ClientError(client::ClientError::Decode{client.url_for(path), record.error().to_string()}));
    return std::move(*record);
  }
  bool refused = false;
  const json::Room charged = [&](std::size_t bytes) {
    if ((*room)(bytes)) return true;
    refused = true;
    return false;
  };
  auto record = record::decode_value<T>(value, charged);
  if (record) return std::move(*record);
  if (refused) return std::unexpected(client.unread_reply(path, value));
  return std::unexpected(
      client::ClientError(client::ClientError::Decode{client.url_for(path), record.error().to_string()}));
}

// A reply's tree filled leniently into T, charged the same way.
template <class T>
client::ClientResult<T> fill_tree(const client::Client& client, std::string_view path, const json::Json& value) {
  const json::Room* room = client.reply_room();
  if (!room) return record::fill<T>(value);
  auto record = record::fill<T>(value, *room);
  if (!record)
    return std::unexpected(
        client::ClientError(client::ClientError::Decode{client.url_for(path), record.error().to_string()}));
  return std::move(*record);
}

// POST of a JSON body (sent once; text that is not UTF-8 fails the send
// rather than being altered), the reply decoded as T.
template <class T>
ApiResult<T> post_record(const client::Client& client, std::string_view path, const json::Json& body) {
  auto reply = client.post_json(path, body);
  if (!reply) return std::unexpected(ApiError(std::move(reply).error()));
  auto record = decode_tree<T>(client, path, *reply);
  if (!record) return std::unexpected(ApiError(std::move(record).error()));
  return std::move(*record);
}

// Every element of a paged collection, decoded as T.
template <class T>
ApiResult<std::vector<T>> fetch_all_records(const client::Client& client, std::string_view path) {
  return fetch_all_pages_with<T>(client, path, [&client](std::string_view body, const json::Room* room) {
    std::size_t spare = 0;
    auto page = room ? record::decode<std::vector<T>>(body, *room, spare) : record::decode<std::vector<T>>(body);
    client.give_back_built(spare);
    return page;
  });
}

}  // namespace orvane::api
