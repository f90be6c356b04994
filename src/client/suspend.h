// Synchronous code over Client, run as a stackful coroutine: each Client call
// made inside it suspends the coroutine until its reply is complete instead
// of blocking the thread, and resumes it on the same executor. This is how a
// server lets a tool call (plain code over api::) wait on YouTrack without
// holding one of its threads.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/context/stack_context.hpp>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/log.h"
#include "client/cancel.h"

namespace orvane::client {

namespace suspend_detail {

// Room for the deepest tool call, sanitizers included; only touched pages
// cost memory.
inline constexpr std::size_t kStackBytes = 1024 * 1024;

// Guarded coroutine stacks, kept for reuse when their coroutine ends: mapping,
// faulting in and unmapping a fresh stack for every call costs the I/O
// threads page faults and cross-core TLB flushes under load.
class RecycledStack {
 public:
  boost::context::stack_context allocate();
  void deallocate(boost::context::stack_context& stack) noexcept;
};

// The coroutine running on this thread, or null. Out of line on purpose: a
// coroutine may resume on another thread, so no caller may keep the address
// of the thread's slot across a suspension.
boost::asio::yield_context* current();
void set_current(boost::asio::yield_context* yield);

// Marks the code between construction and destruction as inside `yield`,
// the call that `cancellation` (null: none) may stop.
class Scope {
 public:
  Scope(boost::asio::yield_context& yield, Cancellation* cancellation) {
    set_current(&yield);
    set_current_cancellation(cancellation);
  }
  ~Scope() {
    set_current(nullptr);
    set_current_cancellation(nullptr);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// Marks the code between construction and destruction as the time `yield`
// is suspended: the thread is free of the coroutine and of its log spans.
class Suspension {
 public:
  explicit Suspension(boost::asio::yield_context& yield)
      : yield_(yield), cancellation_(current_cancellation()), spans_(log::CarriedSpans::take()) {
    set_current(nullptr);
    set_current_cancellation(nullptr);
  }
  ~Suspension() {
    set_current(&yield_);
    set_current_cancellation(cancellation_);
    spans_.put_back();
  }
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;

  // Runs `g` (which must not throw) on this thread inside the coroutine's
  // log spans, as work done on its behalf elsewhere.
  template <class G>
  void inside_spans(G&& g) {
    spans_.put_back();
    g();
    spans_ = log::CarriedSpans::take();
  }

 private:
  boost::asio::yield_context& yield_;
  Cancellation* cancellation_;
  log::CarriedSpans spans_;
};

}  // namespace suspend_detail

// `cancellation`, when given, stops the call's waits on YouTrack (cancel.h).
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_suspendable(boost::asio::any_io_executor executor, F work,
                                                                 std::shared_ptr<Cancellation> cancellation = nullptr) {
  using R = std::invoke_result_t<F&>;
  namespace asio = boost::asio;
  if constexpr (std::is_void_v<R>) {
    co_await asio::spawn(
        executor, std::allocator_arg, suspend_detail::RecycledStack(),
        [&work, &cancellation](asio::yield_context yield) {
          suspend_detail::Scope scope(yield, cancellation.get());
          work();
        },
        asio::use_awaitable);
  } else {
    // Held here rather than returned through spawn, which needs a default value.
    std::optional<R> result;
    co_await asio::spawn(
        executor, std::allocator_arg, suspend_detail::RecycledStack(),
        [&work, &result, &cancellation](asio::yield_context yield) {
          suspend_detail::Scope scope(yield, cancellation.get());
          result.emplace(work());
        },
        asio::use_awaitable);
    co_return std::move(*result);
  }
}

// Blocking work (SQLite, a pipe write) met inside run_suspendable: `f` runs
// on `pool` while the coroutine is suspended, so it never holds the
// coroutine's thread; elsewhere `f` simply runs in place. Exceptions reach
// the caller either way. `owner`, when given, keeps `pool` alive until its
// post has returned on this thread: the work can be done, the coroutine
// resumed and the pool's owner gone before that.
template <class F>
std::invoke_result_t<F&> run_blocking_part(boost::asio::thread_pool& pool, F f,
                                           std::shared_ptr<void> owner = nullptr) {
  namespace asio = boost::asio;
  using R = std::invoke_result_t<F&>;
  asio::yield_context* yield = suspend_detail::current();
  if (!yield) return f();
  [[maybe_unused]] std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  std::exception_ptr failure;
  {
    // Other coroutines run on this thread while this one waits. Everything is
    // captured by reference: the coroutine stays suspended until the
    // completion below resumes it.
    suspend_detail::Suspension suspended(*yield);
    asio::async_initiate<asio::yield_context, void()>(
        [&](auto handler) {
          const std::shared_ptr<void> held = std::move(owner);
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          asio::post(pool, [&, handler = std::move(handler), work = std::move(work)]() mutable {
            suspended.inside_spans([&] {
              try {
                if constexpr (std::is_void_v<R>)
                  f();
                else
                  result.emplace(f());
              } catch (...) {
                failure = std::current_exception();
              }
            });
            auto executor = work.get_executor();
            asio::post(executor, std::move(handler));
            work.reset();
          });
        },
        *yield);
  }
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<R>) return std::move(*result);
}

}  // namespace orvane::client
