// The one wait of both server modes for the signals that ask a process to
// stop: Ctrl-C (SIGINT) and SIGTERM. Pulls in Asio's awaitable: include only
// in the .cpp files that wait.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace orvane {

// Completes on the next Ctrl-C or SIGTERM. The listener is installed when
// first awaited and removed when the wait ends; a listener that cannot be
// installed counts as completed at once.
boost::asio::awaitable<void> shutdown_signal();

// The same wait, blocking the calling thread.
void wait_for_shutdown_signal();

}  // namespace orvane
