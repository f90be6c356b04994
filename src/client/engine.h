// The transfer engine: every Client's connection pool is a curl multi handle
// driven by one of a few process-wide event loop threads, chosen when the pool
// is made, so a connection is only ever touched by that thread. Callers wait for a transfer in one of two ways:
// blocking their thread, or (inside run_suspendable) suspending their
// coroutine, which then holds no thread while the reply is on its way.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "client/wakeup.h"

namespace orvane::client::engine {

// One connection pool (a curl multi handle: its connections and DNS cache;
// another handle from the first transfer under a store of another key).
// Shared by the copies of one Client, and by clients made with it
// (ClientOptions::pool). Made on the loop with the fewest pools.
class Pool;

Result<std::shared_ptr<Pool>> make_pool();

// Idle connections a pool keeps for reuse: one for each call that can run
// on it at once, 256 under `mcp stdio` (its calls in flight) and 200 under
// `mcp serve`, whose 400 calls are shared among accounts, an account's own
// pool serving at most 200 of them.
constexpr long kKeptConnections = 256;
// Descriptors curl holds for each pool besides its connections.
constexpr long kPoolOwnDescriptors = 2;

// Runs the prepared `easy` handle on `pool` until it completes and returns
// curl's result, or CURLE_OPERATION_TIMEDOUT once `limit` (zero: none) has
// passed. The handle's callbacks run on the engine's thread. Nothing when the
// running call is cancelled (client/cancel.h): the transfer is then
// abandoned, or never starts. A transfer given up, timed out or abandoned,
// ends at the server at once: its connection is closed, unless another
// transfer still uses it (an HTTP/2 connection's other streams).
// `trust_key` names the store the peer is verified against (trust::Store's
// key; empty for none): the transfer takes no connection verified under
// another.
std::optional<CURLcode> perform(const std::shared_ptr<Pool>& pool, CURL* easy,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(0),
                                std::string_view trust_key = {});

// Waits `d`, suspending the running coroutine when there is one; a
// cancellation of the running call ends the wait early.
void pause(std::chrono::milliseconds d);


}  // namespace orvane::client::engine
