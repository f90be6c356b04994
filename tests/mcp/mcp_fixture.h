// Shared pieces of the MCP server tests: a test tool record with its decoder,
// schema and summary; echo tools of the three dispatch modes; in-memory line
// transports; and a captured logger whose events can be inspected.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "mcp/catalog.h"
#include "mcp/router.h"
#include "mcp/server.h"
#include "mcp/session.h"

namespace orvane::mcp::testing {

// The arguments of the echo tools.
struct EchoArgs {
  std::string text;
  std::optional<std::uint32_t> sleep_ms;
  // "internal", "invalid" or "throw": how the logic fails.
  std::optional<std::string> fail;
  std::optional<bool> dry_run;
};

std::string log_summary(const EchoArgs& args);

}  // namespace orvane::mcp::testing

namespace orvane::mcp::tools {
template <>
Result<testing::EchoArgs> decode_args<testing::EchoArgs>(const json::Json& arguments);
template <>
json::Json generated_schema<testing::EchoArgs>();
template <>
std::string_view record_name<testing::EchoArgs>();
}  // namespace orvane::mcp::tools

namespace orvane::mcp::testing {

// How often the echo logic ran, and with which client, since the last reset.
struct EchoProbe {
  std::atomic<int> runs{0};
  std::atomic<const client::Client*> last_client{nullptr};
  void reset() {
    runs = 0;
    last_client = nullptr;
  }
};
EchoProbe& echo_probe();

// The text as {"echo": text}; on dry_run (previewable only) an envelope with
// a preview; fails as `fail` says.
LogicResult echo_logic(ClientHandle client, EchoArgs args);

// The three echo tools.
std::shared_ptr<const Router> echo_router();

// A server of the echo tools whose one client points at a closed port.
OrvaneMcpServer echo_server(catalog::Writes writes = catalog::Writes::as_asked);

// Lines handed out in order, then the end.
class ScriptedSource : public LineSource {
 public:
  explicit ScriptedSource(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  Read read_line() override;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Keeps every line; fails every write once `fail` is set.
class CapturingSink : public LineSink {
 public:
  Status write_line(std::string_view line) override;
  std::vector<nlohmann::ordered_json> messages() const;
  std::vector<std::string> lines() const;
  std::atomic<bool> fail{false};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Runs each task at once on the posting thread.
class InlineRunner : public TaskRunner {
 public:
  void post(std::move_only_function<void()> task, std::shared_ptr<client::Cancellation>) override { task(); }
};

// Every event of the mcp targets, as JSON lines, while it lives.
class CapturedLog {
 public:
  CapturedLog();
  // Each event: {"level", "message", fields..., "span": {fields of the innermost span}}.
  std::vector<nlohmann::ordered_json> events() const;
  std::vector<std::string> messages() const;

 private:
  std::shared_ptr<log::MemorySink> sink_;
  log::ScopedLogger logger_;
};

}  // namespace orvane::mcp::testing
