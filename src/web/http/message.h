// The HTTP request and response as handlers see them: plain values, so that
// page handlers need no networking headers. Header names compare without
// regard to ASCII case; the order of headers is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/principal.h"
#include "web/http/body.h"

namespace orvane::web::http {

using Header = std::pair<std::string, std::string>;

class Headers {
 public:
  // The first value of `name`, or nothing.
  std::optional<std::string_view> get(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
  // Removes every `name` and adds one value.
  void set(std::string name, std::string value);
  const std::vector<Header>& items() const { return items_; }

 private:
  std::vector<Header> items_;
};

struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // the request URI as sent
  std::string path;    // the target without the query
  std::string query;   // after "?", empty when none
  Headers headers;
  Body body;
  // The server stopped reading the body at its size limit, body_limit bytes.
  bool body_too_large = false;
  std::size_t body_limit = 0;
  // The caller its route's head check found, before the body was read.
  std::optional<mcp::Principal> caller;
  // The hash of the form's password its route's hash step made on the
  // hashing pool, before the handler ran elsewhere; none when it made none.
  std::optional<std::string> password_hash;
};

// A body sent while it is produced (an event stream), chunk by chunk.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Calls `deliver` once, from any thread, with the next piece, or with
  // nothing when the body has ended. Never called again before it delivered.
  virtual void next(std::function<void(std::optional<std::string>)> deliver) = 0;
  // Called when nothing came for `idle_interval()`: the text to send to keep
  // the connection open, or nothing to end the body.
  virtual std::optional<std::string> on_idle() = 0;
  virtual std::chrono::milliseconds idle_interval() const = 0;
  // The connection is going away (client gone, service draining): a pending
  // and every later `next` delivers the end.
  virtual void close() = 0;
};

struct Response {
  unsigned status = 200;
  Headers headers;
  std::string body;
  // When set, sent instead of `body`, with chunked transfer encoding.
  std::shared_ptr<BodyStream> stream;
  // The connection closes after this response.
  bool close_connection = false;
  // Kept until the last byte of `body` is written or its write fails: what
  // the answer holds in the ledger (a tool call's place).
  std::shared_ptr<const void> held;
};

// A response with a content type and body.
Response text_response(unsigned status, std::string body,
                       std::string content_type = "text/plain; charset=utf-8");

// 503 "Service Unavailable" in plain text with Retry-After: 1: the answer of
// a request that could not be served for now (the database stayed busy) and
// may be made again.
Response busy_response();

// Marks `response` as holding a secret or one signed-in user's page: no cache
// may keep it ("Cache-Control: no-store", and "Pragma: no-cache" for HTTP/1.0
// caches). Returns it.
Response forbid_storing(Response response);

}  // namespace orvane::web::http
