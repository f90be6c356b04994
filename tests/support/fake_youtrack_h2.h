// The fake YouTrack's HTTP/2 side (inside tests/support only): one
// connection whose TLS session chose "h2", served over libnghttp2.
#pragma once

#include <openssl/ssl.h>

#include <functional>

#include "support/fake_youtrack.h"

namespace orvane::testing::h2 {

struct Events {
  // Journals a request that arrived whole and gives its reply.
  std::function<Reply(RecordedRequest&)> answer;
  // A stream the client gave up (reset it, or closed the connection) before
  // its reply ended; `hung` when its reply was a hang.
  std::function<void(bool hung)> given_up;
};

// Serves the connection until the client closes it or it is shut down. A
// reply is held for its delay (a hang: until the client gives up) without
// holding up the connection's other streams; a drop, a cut or a reset fault
// ends the whole connection, a refusal only its stream. True when a reset
// fault ended it: the caller then resets the connection.
bool serve(SSL* ssl, int fd, const Events& events);

}  // namespace orvane::testing::h2
