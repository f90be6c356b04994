/*
 * Picks where each request's work runs: inline in the coroutine, on one of two thread pools or
 * through the tool lane. A route's hash step comes first, and the handler runs only if that step
 * gave no answer. Hash steps and hashing handlers share one pool and one admission count, and get
 * a 503 when the count is full. The callables refer to the request and the handler by reference,
 * so both must outlive the awaited run.
 */
#include "web/http/handler_lanes.h"

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio.hpp>

#include "base/log.h"
#include "base/run_blocking.h"
#include "web/http/lanes.h"

namespace orvane::web::http {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "orvane_web::web";

// Runs `f`, a handler or a head check; an exception is logged and answered 500.
template <class F>
std::invoke_result_t<F&> guarded(F& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    log::error(kTarget, "request handler failed", {{"error", e.what()}});
  } catch (...) {
    log::error(kTarget, "request handler failed", {{"error", "an exception that is not a std::exception"}});
  }
  // Converts to either result type in use. For a head check or hash step it becomes a filled
  // optional, which means an answer, so a failure is not taken for a pass.
  return text_response(500, "Internal Server Error");
}

// The answer of a request the hashing pool has no room for.
Response hashing_refusal(std::size_t bound) {
  log::warn(kTarget, "refusing a request: password hashing is busy", {{"limit", bound}});
  Response busy = text_response(503, "Service Unavailable: too many sign-ins at once; try again in a moment");
  busy.headers.add("retry-after", "1");
  return busy;
}

Response call(const Handler& handler, Request& request) {
  auto run = [&handler, &request] { return handler(request); };
  return guarded(run);
}

}  // namespace

// Admission counts running and waiting requests together: 2 threads and a queue of 8 admit 10 at
// once, and the next is refused.
HandlerLanes::HandlerLanes(std::shared_ptr<const ToolLane> tool_lane, std::size_t workers,
                           std::size_t hashing_threads, std::size_t hashing_queue)
    : tool_lane_(std::move(tool_lane)), workers_(workers), hashing_workers_(hashing_threads),
      hashing_admission_(hashing_threads + hashing_queue) {}

asio::awaitable<std::optional<Response>> HandlerLanes::run_head_check(const HeadCheck& check, Request& request) {
  auto run = [&check, &request] { return check.check(request); };
  // A check that names no lane goes to the worker pool, so one that blocks does not hold up the
  // I/O thread unless it asked for that lane.
  if (check.lane && check.lane(request) == Lane::io) co_return guarded(run);
  co_return co_await run_blocking(workers_, [&run] { return guarded(run); });
}

asio::awaitable<Response> HandlerLanes::handle(Request& request, const Routed& route) {
  const Handler& handler = route.handler;
  if (route.hash_first && !request.body_too_large) {
    if (auto answer = co_await run_hash_step(route.hash_first, request)) co_return std::move(*answer);
  }
  // An oversized body also skipped the hash step above, so its answer takes no pool thread and no
  // hashing place.
  switch (request.body_too_large ? Lane::io : route.lane) {
    case Lane::io:
      co_return call(handler, request);
    case Lane::tool:
      if (tool_lane_) {
        auto executor = co_await asio::this_coro::executor;
        co_return co_await tool_lane_->run(executor, [&handler, &request] { return call(handler, request); });
      }
      break;
    case Lane::hashing:
      co_return co_await run_hashing(handler, request);
    case Lane::blocking:
      break;
  }
  co_return co_await run_blocking(workers_, [&handler, &request] { return call(handler, request); });
}

asio::awaitable<Response> HandlerLanes::run_hashing(const Handler& handler, Request& request) {
  // Must stay a named local: it lives in the coroutine's frame across the co_await, keeping the
  // place until the handler is done.
  auto admitted = hashing_admission_.enter();
  if (!admitted) co_return hashing_refusal(hashing_admission_.bound());
  co_return co_await run_blocking(hashing_workers_, [&handler, &request] { return call(handler, request); });
}

asio::awaitable<std::optional<Response>> HandlerLanes::run_hash_step(const HashStep& step, Request& request) {
  // This place is gone before the handler starts, so a hash-first route on Lane::hashing enters
  // twice in turn and can still be refused the second time.
  auto admitted = hashing_admission_.enter();
  if (!admitted) co_return hashing_refusal(hashing_admission_.bound());
  auto run = [&step, &request]() -> std::optional<Response> {
    step(request);
    return std::nullopt;
  };
  co_return co_await run_blocking(hashing_workers_, [&run] { return guarded(run); });
}

// Without a stop() first, join also waits for work still queued on the pools. It blocks the
// calling thread, which must not be one of theirs.
void HandlerLanes::join() {
  workers_.join();
  hashing_workers_.join();
}

}  // namespace orvane::web::http
