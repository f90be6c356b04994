// A request's body and its place in the server's count of the bodies being
// received, and the memory of large bodies.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "web/http/fair_share.h"

namespace orvane::web::http {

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

  // The whole pages of `bytes`, cut from a kept mapping that holds them,
  // else mapped anew; their size in `capacity`. Throws std::bad_alloc when none can be made.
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
// received, which counts the memory the body holds: the place goes with the bytes, when they are taken or freed, so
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
  // The length the head declared: the body grows towards it as its bytes
  // arrive (a head that sends nothing holds nothing) and never past it.
  void expect(std::size_t bytes) { expected_ = bytes; }
  // Appends `bytes`, once the place grew by the memory the body takes for
  // them; false, and nothing appended, when it refused it. Throws
  // std::bad_alloc when no memory can be mapped for them.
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
  // The capacity a body holding `bytes` is given.
  std::size_t room_for(std::size_t bytes) const;
  void reserve(std::size_t bytes);
  void free_bytes() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t expected_ = 0;
  std::optional<admission::FairShare::Ticket> place_;
  std::shared_ptr<BodyMemory> memory_;
};

}  // namespace orvane::web::http
