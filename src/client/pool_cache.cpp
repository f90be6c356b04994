/*
 * Looks up or makes an owner's connection pool, clearing out idle ones on each call. One lock
 * covers the whole call, pool creation included, so two threads cannot both make one for the same
 * owner.
 */
#include "client/pool_cache.h"

#include <iterator>

#include "client/engine.h"

namespace orvane::client {

Result<std::shared_ptr<engine::Pool>> PoolCache::pool_for(std::int64_t owner, std::string_view base_url,
                                                          Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::erase_if(pools_, [&](const auto& kv) { return now - kv.second.last_used > idle_; });
  if (auto it = pools_.find(owner); it != pools_.end() && it->second.base_url == base_url) {
    it->second.last_used = now;
    return it->second.pool;
  }
  pools_.erase(owner);
  auto pool = engine::make_pool();
  if (!pool) return std::unexpected(std::move(pool).error());
  // With no capacity the pool is handed out uncached; the loop below would otherwise look for the
  // oldest entry of an empty map.
  if (capacity_ == 0) return *pool;
  while (pools_.size() >= capacity_) {
    auto oldest = pools_.begin();
    for (auto it = std::next(pools_.begin()); it != pools_.end(); ++it)
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    pools_.erase(oldest);
  }
  pools_.emplace(owner, Entry{std::string(base_url), *pool, now});
  return *pool;
}

}  // namespace orvane::client
