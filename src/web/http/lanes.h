// How the server's owner runs the requests that make tool calls, and the
// bounded lanes that keep costly work off the I/O threads. Pulls in Asio:
// include only in the .cpp files that await it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "web/http/admission.h"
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

// Where large request bodies are parsed: a few threads of their own, so
// that parsing them holds neither the I/O threads nor the SQLite workers
// and only that many parses build their trees at once; one more thread
// frees the trees, so that a freeing never waits behind the parses and
// the trees do not pile up meanwhile; and the bytes of the bodies admitted,
// from their wait for a thread until their tree is freed, with their trees'
// as they are built, counted in the ledger's parse share.
class BodyLane {
 public:
  // `threads` 0: a quarter of the processors, from 1 to 4.
  BodyLane(std::size_t threads, std::shared_ptr<admission::Ledger> ledger);
  ~BodyLane();
  BodyLane(const BodyLane&) = delete;
  BodyLane& operator=(const BodyLane&) = delete;

  boost::asio::thread_pool& parsing() { return parsing_; }
  boost::asio::thread_pool& freeing() { return freeing_; }
  admission::FairShare& share() { return ledger_->parsing(); }

 private:
  // Before the pools: a tree freed as they end gives its place back.
  std::shared_ptr<admission::Ledger> ledger_;
  boost::asio::thread_pool parsing_;
  boost::asio::thread_pool freeing_{1};
};

}  // namespace orvane::web::http
