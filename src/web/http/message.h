// The HTTP request and response as handlers see them: plain values, so that
// page handlers need no networking headers. Header names compare without
// regard to ASCII case; the order of headers is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/principal.h"
#include "web/http/admission.h"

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

// Where large bodies get their memory: a mapping each, so that what a body
// holds is what arrived and freeing it returns it (the heap would keep what
// the bodies of a flood left behind), and a few freed ones kept for the next
// bodies, up to `keep` bytes: memory already touched is copied into at the
// cost of a copy, fresh memory costs a page fault every page. From any
// thread.
class BodyMemory {
 public:
  explicit BodyMemory(std::size_t keep) : keep_(keep) {}
  ~BodyMemory();
  BodyMemory(const BodyMemory&) = delete;
  BodyMemory& operator=(const BodyMemory&) = delete;

  // A kept mapping of at least `bytes`, else a new one of whole pages; its
  // size in `capacity`. Throws std::bad_alloc when none can be made.
  char* map(std::size_t bytes, std::size_t& capacity);
  // Takes a mapping back: kept while the kept ones stay within `keep`, else unmapped.
  void unmap(char* data, std::size_t capacity);
  std::size_t kept() const;

 private:
  const std::size_t keep_;
  mutable std::mutex mutex_;
  std::vector<std::pair<char*, std::size_t>> kept_;
  std::size_t kept_bytes_ = 0;
};

// A request's body with its place in the server's count of the bodies being
// received: the place goes with the bytes, when they are taken or freed, so
// no handler gives it back by hand. A copy has the bytes and no place: only
// what the server received is counted. A small body lives in the heap, a
// large one in a mapping of its own, from a BodyMemory where given one.
class Body {
 public:
  Body() = default;
  explicit Body(std::string_view text) { *this = text; }
  Body(const Body& other) : Body(other.text()) {}
  Body(Body&& other) noexcept;
  Body& operator=(const Body& other);
  Body& operator=(Body&& other) noexcept;
  Body& operator=(std::string_view text);
  ~Body() { free_bytes(); }

  // From now on the bytes appended are counted in `place`, and a large body
  // is mapped from `memory`.
  void count_in(admission::FairShare::Ticket place, std::shared_ptr<BodyMemory> memory) {
    place_.emplace(std::move(place));
    memory_ = std::move(memory);
  }
  // The length the head declared: room for it is made when its first bytes
  // arrive (not before, so a head that sends nothing holds nothing), so the
  // body grows once.
  void expect(std::size_t bytes) { expected_ = bytes; }
  // Appends `bytes` once their place grew by as many; false, and nothing
  // appended, when it refused them.
  bool append(std::string_view bytes);

  std::string_view text() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes, moved out into a body of their own without a place: their
  // place is given back.
  Body take();
  // Overwrites the bytes (they may hold a password) and frees them with their place.
  void wipe();

 private:
  void reserve(std::size_t bytes);
  void free_bytes() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t expected_ = 0;
  std::optional<admission::FairShare::Ticket> place_;
  std::shared_ptr<BodyMemory> memory_;
};

struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // the request URI as sent
  std::string path;    // the target without the query
  std::string query;   // after "?", empty when none
  Headers headers;
  Body body;
  // The server stopped reading the body at its size limit.
  bool body_too_large = false;
  // The caller its route's head check found, before the body was read.
  std::optional<mcp::Principal> caller;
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
};

// A response with a content type and body.
Response text_response(unsigned status, std::string body,
                       std::string content_type = "text/plain; charset=utf-8");

// Marks `response` as holding a secret or one signed-in user's page: no cache
// may keep it ("Cache-Control: no-store", and "Pragma: no-cache" for HTTP/1.0
// caches). Returns it.
Response forbid_storing(Response response);

}  // namespace orvane::web::http
