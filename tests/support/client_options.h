// Client options for tests against the fake YouTrack: a GET is still tried
// three times, only without the pauses between the attempts.
#pragma once

#include <chrono>
#include <vector>

#include "client/address_policy.h"
#include "client/client.h"

namespace orvane::testing {

inline constexpr client::ClientOptions kNoRetryPauses{
    .retry_pauses = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)}};

// The fake YouTrack's network: what a hosted service under test must allow.
inline constexpr const char* kLoopbackNetwork = "127.0.0.0/8";
inline std::vector<client::Network> loopback_networks() { return client::parse_networks(kLoopbackNetwork).value(); }

}  // namespace orvane::testing
