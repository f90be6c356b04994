// A client of the fake YouTrack: its address, its token and, unless a test
// asks for others, no pauses between the attempts of a GET, so that a test
// whose fake fails does not wait through real retry pauses.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "client/client.h"
#include "support/client_options.h"
#include "support/fake_youtrack.h"

namespace orvane::testing {

inline client::Client fake_client(const FakeYouTrack& yt, client::ClientOptions options = kNoRetryPauses) {
  auto made = client::Client::create(yt.base_url(), FakeYouTrack::kToken, options);
  if (!made) ADD_FAILURE() << made.error().to_string();
  return std::move(made).value();
}

}  // namespace orvane::testing
