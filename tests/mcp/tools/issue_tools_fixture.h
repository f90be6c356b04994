// The issue tools called the way a client calls them: through the server's
// own router, against a fake YouTrack, in either server mode.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/server.h"
#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::mcp::issue_testing {

using nlohmann::ordered_json;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;

// Hosted mode: every account gets a client of the fake.
class FakeAccounts : public AccountClients {
 public:
  explicit FakeAccounts(std::string base_url) : base_url_(std::move(base_url)) {}
  Result<client::Client> client_for_account(std::int64_t, CallReplies) const override {
    return client::Client::create(base_url_, FakeYouTrack::kToken, orvane::testing::kNoRetryPauses);
  }

 private:
  std::string base_url_;
};

class IssueToolTest : public ::testing::Test {
 protected:
  IssueToolTest()
      : stdio_(ClientSource{ClientSource::Single{std::make_shared<const client::Client>(
                   orvane::testing::fake_client(yt))}}),
        hosted_(ClientSource{ClientSource::PerAccount{std::make_shared<const FakeAccounts>(yt.base_url())}}) {}

  ToolOutcome call(std::string_view tool, std::string_view arguments, bool hosted = false) const {
    RequestContext context;
    if (hosted) {
      HttpRequestParts parts;
      parts.extensions.insert(Principal{7, "client", "mcp"});
      context.extensions.insert(std::move(parts));
    }
    return prepare_tools_call(hosted ? hosted_ : stdio_, tool, ordered_json::parse(arguments), false)(std::move(context));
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

  ordered_json json_of(std::string_view tool, std::string_view arguments) const {
    std::string t = text(tool, arguments);
    return t.empty() ? ordered_json() : ordered_json::parse(t);
  }

  // The error of a failed answer (a test failure when it succeeded).
  McpError error_of(std::string_view tool, std::string_view arguments, bool hosted = false) const {
    ToolOutcome outcome = call(tool, arguments, hosted);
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

  // The body of the only request of that method and path.
  ordered_json body_of(std::string_view method, std::string_view path) const {
    auto requests = yt.requests(method, path);
    EXPECT_EQ(requests.size(), 1u) << method << " " << path;
    return requests.empty() ? ordered_json() : ordered_json::parse(requests.front().body);
  }

  std::string url(std::string_view target) const { return yt.base_url() + std::string(target); }

  FakeYouTrack yt;

 private:
  OrvaneMcpServer stdio_;
  OrvaneMcpServer hosted_;
};

}  // namespace orvane::mcp::issue_testing
