// Client options for tests against the fake YouTrack: a GET is still tried
// three times, only without the pauses between the attempts.
#pragma once

#include <chrono>

#include "client/client.h"

namespace orvane::testing {

inline constexpr client::ClientOptions kNoRetryPauses{
    .retry_pauses = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)}};

}  // namespace orvane::testing
