// How the server's owner runs the requests that make tool calls, and the
// bounded lanes that keep costly work off the I/O threads. Pulls in Asio:
// include only in the .cpp files that await it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "web/http/message.h"

namespace orvane::web::http {

// The bounded pool where the blocking parts of tool-lane requests (the
// token lookup, reading and opening an account's instance) run while their
// request's coroutine waits: twice the processors, at least 4 and at most
// 16 threads; it lives as long as the process.
boost::asio::thread_pool& blocking_pool();

class ToolLane {
 public:
  virtual ~ToolLane() = default;
  // Runs `work`, the whole handling of one request, for a connection whose
  // coroutine runs on `ex`, and resumes it there with the response.
  virtual boost::asio::awaitable<Response> run(boost::asio::any_io_executor ex,
                                               std::function<Response()> work) const = 0;
  // From any thread: stops the waits on YouTrack of every request it runs,
  // and of every later one (the end of a drain).
  virtual void cancel_all() const = 0;
};

// A bound on what the work admitted to a lane holds together: requests
// (hashing) or bytes of bodies (parsing). What a Ticket admitted counts
// until the ticket ends; past the bound nothing more is admitted.
class Admission {
 public:
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : admission_(other.admission_), units_(other.units_) { other.admission_ = nullptr; }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (admission_) admission_->held_ -= units_;
    }

   private:
    friend class Admission;
    Ticket(Admission& admission, std::size_t units) : admission_(&admission), units_(units) {}
    Admission* admission_;
    std::size_t units_;
  };

  explicit Admission(std::size_t bound) : bound_(bound) {}
  // A ticket for `units` more, or nothing when they would pass the bound.
  std::optional<Ticket> enter(std::size_t units = 1);
  std::size_t bound() const { return bound_; }
  std::size_t held() const { return held_.load(); }

 private:
  const std::size_t bound_;
  std::atomic<std::size_t> held_{0};
};

// What each account may have in progress at once: so many calls, and so
// many bytes of them, the bytes also counted against a budget that all
// accounts share. So one account cannot take what the others need. An
// unknown caller (no account) is one account of its own.
class AccountShares {
 public:
  struct Limits {
    std::size_t calls = 0;   // of one account
    std::size_t bytes = 0;   // of one account
    std::size_t budget = 0;  // of all accounts together
  };
  // The bound a refused call would have passed.
  enum class Refusal { calls, bytes, budget };

  // A call's place in its account's share, given up when the ticket ends.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept
        : shares_(std::exchange(other.shares_, nullptr)), account_(other.account_), bytes_(other.bytes_),
          budget_(std::move(other.budget_)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (shares_) shares_->leave(account_, bytes_);
    }

   private:
    friend class AccountShares;
    Ticket(AccountShares& shares, std::optional<std::int64_t> account, std::size_t bytes, Admission::Ticket budget)
        : shares_(&shares), account_(account), bytes_(bytes), budget_(std::move(budget)) {}
    AccountShares* shares_;
    std::optional<std::int64_t> account_;
    std::size_t bytes_;
    Admission::Ticket budget_;
  };

  explicit AccountShares(Limits limits) : limits_(limits), budget_(limits.budget) {}
  AccountShares(const AccountShares&) = delete;
  AccountShares& operator=(const AccountShares&) = delete;

  // A place for one more call of `account` holding `bytes`, or the bound it
  // would pass. From any thread.
  std::expected<Ticket, Refusal> enter(std::optional<std::int64_t> account, std::size_t bytes);
  const Limits& limits() const { return limits_; }
  // The calls `account` has in progress.
  std::size_t calls_of(std::optional<std::int64_t> account) const;

 private:
  struct Held {
    std::size_t calls = 0;
    std::size_t bytes = 0;
  };
  void leave(std::optional<std::int64_t> account, std::size_t bytes);

  const Limits limits_;
  Admission budget_;
  mutable std::mutex mutex_;
  std::unordered_map<std::optional<std::int64_t>, Held> held_;
};

// Where large request bodies are parsed: a few threads of their own, so
// that parsing them holds neither the I/O threads nor the SQLite workers
// and only that many parses build their trees at once; one more thread
// frees the trees, so that a freeing never waits behind the parses and
// the trees do not pile up meanwhile; and a bound on the bytes of the
// bodies admitted, from their wait for a thread until their tree is freed.
class BodyLane {
 public:
  // `threads` 0: a quarter of the processors, from 1 to 4.
  BodyLane(std::size_t threads, std::size_t budget_bytes);
  ~BodyLane();
  BodyLane(const BodyLane&) = delete;
  BodyLane& operator=(const BodyLane&) = delete;

  boost::asio::thread_pool& parsing() { return parsing_; }
  boost::asio::thread_pool& freeing() { return freeing_; }
  Admission& admission() { return admission_; }

 private:
  boost::asio::thread_pool parsing_;
  boost::asio::thread_pool freeing_{1};
  Admission admission_;
};

}  // namespace orvane::web::http
