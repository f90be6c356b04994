// The project, board and content tools called the way a client calls them:
// through the server's own router, against a fake YouTrack.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/server.h"
#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::mcp::testing {

using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;

class ToolCallTest : public ::testing::Test {
 protected:
  ToolCallTest()
      : server_(ClientSource{ClientSource::Single{std::make_shared<const client::Client>(
            orvane::testing::fake_client(yt))}}) {}

  ToolOutcome call(std::string_view tool, std::string_view arguments) const {
    return prepare_tools_call(server_, tool, nlohmann::ordered_json::parse(arguments), false)(RequestContext{});
  }

  // The one text of a successful answer ("" and a test failure otherwise).
  std::string text(std::string_view tool, std::string_view arguments) const {
    ToolOutcome outcome = call(tool, arguments);
    if (!outcome) {
      ADD_FAILURE() << tool << " failed: " << outcome.error().code << " " << outcome.error().message;
      return "";
    }
    EXPECT_FALSE(outcome->is_error);
    EXPECT_EQ(outcome->texts.size(), 1u);
    return outcome->texts.empty() ? "" : outcome->texts.front();
  }

  nlohmann::ordered_json json_of(std::string_view tool, std::string_view arguments) const {
    std::string t = text(tool, arguments);
    return t.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(t);
  }

  // The error of a failed answer (a test failure when it succeeded).
  McpError error_of(std::string_view tool, std::string_view arguments) const {
    ToolOutcome outcome = call(tool, arguments);
    if (outcome) {
      ADD_FAILURE() << tool << " succeeded: " << (outcome->texts.empty() ? "" : outcome->texts.front());
      return {};
    }
    return outcome.error();
  }

  // "METHOD target" of every request so far.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : yt.journal()) out.push_back(r.method + " " + r.target);
    return out;
  }

  FakeYouTrack yt;

 private:
  OrvaneMcpServer server_;
};

}  // namespace orvane::mcp::testing
