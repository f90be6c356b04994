// Connection pools kept per owner (in the hosted service, an account's
// instance), so that the clients made for each call of one owner reuse its
// connections instead of each opening its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"

namespace orvane::client {

namespace engine {
class Pool;
}

class PoolCache {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `capacity` pools (the least recently used goes first), each
  // dropped once unused for `idle`.
  PoolCache(std::size_t capacity, Clock::duration idle) : capacity_(capacity), idle_(idle) {}

  // The pool kept for `owner`, made afresh when none is kept or the kept one
  // served another base URL (the binding changed). From any thread. A pool
  // dropped here lives on in the clients still using it.
  Result<std::shared_ptr<engine::Pool>> pool_for(std::int64_t owner, std::string_view base_url,
                                                 Clock::time_point now = Clock::now());

 private:
  struct Entry {
    std::string base_url;
    std::shared_ptr<engine::Pool> pool;
    Clock::time_point last_used;
  };

  std::size_t capacity_;
  Clock::duration idle_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Entry> pools_;
};

}  // namespace orvane::client
