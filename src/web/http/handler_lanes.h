// Where the server runs each request's handler and head check: on its
// route's lane (the I/O thread, the worker pool, the hashing pool within
// its queue, or the tool lane), an exception answered 500. Pulls in Asio:
// for the server's own files.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "web/http/admission.h"
#include "web/http/message.h"
#include "web/http/router.h"

namespace orvane::web::http {

class ToolLane;

class HandlerLanes {
 public:
  // `workers` threads for Lane::blocking (and for Lane::tool without a
  // `tool_lane`); `hashing_threads` for Lane::hashing, with at most
  // `hashing_queue` more requests waiting for one.
  HandlerLanes(std::shared_ptr<const ToolLane> tool_lane, std::size_t workers, std::size_t hashing_threads,
               std::size_t hashing_queue);
  HandlerLanes(const HandlerLanes&) = delete;
  HandlerLanes& operator=(const HandlerLanes&) = delete;

  // Runs the handler of the request's route on the route's lane.
  boost::asio::awaitable<Response> handle(Request& request, const Routed& route);
  // Runs a head check on its lane: on the I/O thread, or on the worker pool.
  boost::asio::awaitable<std::optional<Response>> run_head_check(const HeadCheck& check, Request& request);
  // Waits for the handlers running on the pools.
  void join();

 private:
  // Admits the request to the hashing pool while its queue has room.
  boost::asio::awaitable<Response> run_hashing(const Handler& handler, Request& request);
  // The route's hash step on the hashing pool, admitted as run_hashing
  // admits; its place is given back as it ends. The refusal or the failure
  // that is the request's answer, or nothing.
  boost::asio::awaitable<std::optional<Response>> run_hash_step(const HashStep& step, Request& request);

  const std::shared_ptr<const ToolLane> tool_lane_;
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool hashing_workers_;
  // Hashing requests running or waiting for a hashing thread.
  Admission hashing_admission_;
};

}  // namespace orvane::web::http
