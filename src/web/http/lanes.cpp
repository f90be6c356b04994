#include "web/http/lanes.h"

#include <algorithm>

#include "base/workers.h"

namespace orvane::web::http {

boost::asio::thread_pool& blocking_pool() {
  // Never destroyed: a part still running when the process ends must not
  // hold its exit.
  static auto* pool = [] {
    return new boost::asio::thread_pool(workers::blocking_pool_size());
  }();
  return *pool;
}

std::optional<Admission::Ticket> Admission::enter(std::size_t units) {
  std::size_t held = held_.load();
  do {
    if (held > bound_ || units > bound_ - held) return std::nullopt;
  } while (!held_.compare_exchange_weak(held, held + units));
  return Ticket(*this, units);
}

std::expected<AccountShares::Ticket, AccountShares::Refusal> AccountShares::enter(std::optional<std::int64_t> account,
                                                                                 std::size_t bytes) {
  std::lock_guard lock(mutex_);
  Held& held = held_[account];
  auto refuse = [&](Refusal why) {
    if (held.calls == 0) held_.erase(account);
    return std::unexpected(why);
  };
  if (held.calls >= limits_.calls) return refuse(Refusal::calls);
  if (held.bytes > limits_.bytes || bytes > limits_.bytes - held.bytes) return refuse(Refusal::bytes);
  auto budget = budget_.enter(bytes);
  if (!budget) return refuse(Refusal::budget);
  ++held.calls;
  held.bytes += bytes;
  return Ticket(*this, account, bytes, std::move(*budget));
}

std::size_t AccountShares::calls_of(std::optional<std::int64_t> account) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(account);
  return it == held_.end() ? 0 : it->second.calls;
}

void AccountShares::leave(std::optional<std::int64_t> account, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(account);
  if (it == held_.end()) return;
  it->second.bytes -= bytes;
  if (--it->second.calls == 0) held_.erase(it);
}

namespace {

std::size_t body_threads(std::size_t asked) {
  return asked != 0 ? asked : std::clamp<std::size_t>(workers::processor_count() / 4, 1, 4);
}

}  // namespace

BodyLane::BodyLane(std::size_t threads, std::size_t budget_bytes)
    : parsing_(body_threads(threads)), admission_(budget_bytes) {}

BodyLane::~BodyLane() {
  parsing_.join();
  freeing_.join();
}

}  // namespace orvane::web::http
