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
#include <variant>

#include "base/log.h"
#include "client/call_room.h"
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
    set_current_room(nullptr);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// Marks the code between construction and destruction as the time `yield`
// is suspended: the thread is free of the coroutine and of its log spans.
class Suspension {
 public:
  explicit Suspension(boost::asio::yield_context& yield)
      : yield_(yield), cancellation_(current_cancellation()), room_(current_room()),
        spans_(log::CarriedSpans::take()) {
    set_current(nullptr);
    set_current_cancellation(nullptr);
    set_current_room(nullptr);
  }
  ~Suspension() {
    set_current(&yield_);
    set_current_cancellation(cancellation_);
    set_current_room(room_);
    spans_.put_back();
  }
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;

  // The coroutine's log spans, lent to work done on its behalf elsewhere
  // while it is suspended; given back before it goes on.
  log::CarriedSpans lend_spans() { return std::exchange(spans_, log::CarriedSpans()); }
  void give_back_spans(log::CarriedSpans spans) { spans_ = std::move(spans); }

 private:
  boost::asio::yield_context& yield_;
  Cancellation* cancellation_;
  const json::Room* room_;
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
  // Shared by the waiting coroutine and the part, which owns what it
  // touches: the coroutine reads it back only once resumed.
  struct Part {
    explicit Part(F work) : f(std::move(work)) {}
    F f;
    [[no_unique_address]] std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>> result{};
    std::exception_ptr failure;
    log::CarriedSpans spans;
  };
  auto part = std::make_shared<Part>(std::move(f));
  {
    // Other coroutines run on this thread while this one waits.
    suspend_detail::Suspension suspended(*yield);
    part->spans = suspended.lend_spans();
    // The initiation runs once the coroutine has suspended, and its closure
    // lives in the coroutine's frame: it captures nothing and works on its
    // own arguments (the last, `owner`, lives until the post has returned).
    asio::async_initiate<asio::yield_context, void()>(
        [](auto handler, std::shared_ptr<Part> part, asio::thread_pool* pool, std::shared_ptr<void>) {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          asio::post(*pool, [part = std::move(part), handler = std::move(handler), work = std::move(work)]() mutable {
            // Inside the coroutine's log spans, as work done on its behalf.
            part->spans.put_back();
            try {
              if constexpr (std::is_void_v<R>)
                part->f();
              else
                part->result.emplace(part->f());
            } catch (...) {
              part->failure = std::current_exception();
            }
            part->spans = log::CarriedSpans::take();
            auto executor = work.get_executor();
            asio::post(executor, std::move(handler));
            work.reset();
          });
        },
        *yield, part, &pool, std::move(owner));
    suspended.give_back_spans(std::move(part->spans));
  }
  if (part->failure) std::rethrow_exception(part->failure);
  if constexpr (!std::is_void_v<R>) return std::move(*part->result);
}

}  // namespace orvane::client
