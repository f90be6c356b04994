// Synchronous code over Client, run as a stackful coroutine: each Client call
// made inside it suspends the coroutine until its reply is complete instead
// of blocking the thread, and resumes it on the same executor. This is how a
// server lets a tool call (plain code over api::) wait on YouTrack without
// holding one of its threads.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvane::client {

namespace suspend_detail {

// Room for the deepest tool call, sanitizers included; only touched pages
// cost memory.
inline constexpr std::size_t kStackBytes = 1024 * 1024;

// The coroutine running on this thread, or null. Out of line on purpose: a
// coroutine may resume on another thread, so no caller may keep the address
// of the thread's slot across a suspension.
boost::asio::yield_context* current();
void set_current(boost::asio::yield_context* yield);

// Marks the code between construction and destruction as inside `yield`.
class Scope {
 public:
  explicit Scope(boost::asio::yield_context& yield) { set_current(&yield); }
  ~Scope() { set_current(nullptr); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace suspend_detail

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_suspendable(boost::asio::any_io_executor executor, F work) {
  using R = std::invoke_result_t<F&>;
  namespace asio = boost::asio;
  if constexpr (std::is_void_v<R>) {
    co_await asio::spawn(
        executor, std::allocator_arg, boost::context::protected_fixedsize_stack(suspend_detail::kStackBytes),
        [&work](asio::yield_context yield) {
          suspend_detail::Scope scope(yield);
          work();
        },
        asio::use_awaitable);
  } else {
    // Held here rather than returned through spawn, which needs a default value.
    std::optional<R> result;
    co_await asio::spawn(
        executor, std::allocator_arg, boost::context::protected_fixedsize_stack(suspend_detail::kStackBytes),
        [&work, &result](asio::yield_context yield) {
          suspend_detail::Scope scope(yield);
          result.emplace(work());
        },
        asio::use_awaitable);
    co_return std::move(*result);
  }
}

}  // namespace orvane::client
