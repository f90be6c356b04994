// The streamable-HTTP transport of /mcp: one JSON-RPC message per POST,
// answered with application/json; sessions named by the Mcp-Session-Id
// header, each created by an initialize request with a server value of its
// own and ended by DELETE. The HTTP request that carried a call, with the
// caller's Principal, reaches the tool through the request context. A
// request that the session's client cancels (notifications/cancelled) while
// it runs stops and is answered 202 with no JSON-RPC answer.
//
// GET opens the session's event stream for messages from the server: one per
// session at a time (a new GET ends the open one and takes its place), kept
// open with comment lines, ended with the session. The open streams are held
// within admission::Settings::streams, shared fairly by the accounts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/clock.h"
#include "mcp/protocol.h"
#include "web/http/admission.h"
#include "web/http/mcp_endpoint.h"
#include "web/http/message.h"
#include "web/http/transport_log.h"

namespace orvane::web::http {

class BodyLane;
class HeapTrimmer;
struct McpSessions;

inline constexpr std::string_view kSessionHeader = "mcp-session-id";
inline constexpr std::string_view kProtocolVersionHeader = "mcp-protocol-version";

struct HttpTransportSettings {
  // A session unused for this long is dropped (a client that never sends
  // DELETE must not keep its server value alive for the life of the process).
  std::chrono::milliseconds session_idle_timeout = std::chrono::hours(1);
  // Past this many open sessions of one account, its least recently used
  // session is dropped for the new one.
  std::size_t max_sessions_per_account = 100;
  // An event stream with nothing to send gets a comment line this often.
  std::chrono::milliseconds stream_keep_alive = std::chrono::seconds(15);
  // What the idle drop reads as "now".
  clock::SteadyClock clock{};
  // A POST body over this many bytes is parsed on the transport's body
  // lane (`parse_threads` threads, 0: a quarter of the processors, 1 to 4)
  // rather than on the thread that runs the request; one this small costs
  // less to parse than the hop. The bodies on the lane, from their wait for
  // it until their message is freed, with their trees as they grow, are
  // held within admission::Settings::parsing_bytes.
  std::size_t parse_in_place = 16 * 1024;
  std::size_t parse_threads = 0;
};

// Called once per new session; never fails.
using ServerFactory = std::function<std::shared_ptr<const mcp::ServerHandler>()>;

class StreamableHttpTransport {
 public:
  // Tool calls in progress are admitted within the ledger's calls and
  // call bytes, the bodies being parsed within its parse share, each shared
  // fairly by the accounts (see
  // admission.h). A call refused is answered at once, 429 when what its
  // account holds is why and 503 when the service holds too much for even
  // a first one, each with Retry-After and a JSON-RPC error that says which
  // bound; its connection closes. An event stream is admitted within the
  // ledger's streams and refused the same way, its place held until it ends.
  StreamableHttpTransport(ServerFactory factory, HttpTransportSettings settings,
                          std::shared_ptr<admission::Ledger> ledger);
  // With a ledger of its own under `bounds`.
  explicit StreamableHttpTransport(ServerFactory factory, HttpTransportSettings settings = {},
                                   const admission::Settings& bounds = {});
  ~StreamableHttpTransport();
  StreamableHttpTransport(const StreamableHttpTransport&) = delete;
  StreamableHttpTransport& operator=(const StreamableHttpTransport&) = delete;

  // GET, POST or DELETE of /mcp. Safe to call from several threads at once;
  // run through run_tool_work, a request waiting on YouTrack holds no thread.
  // A POST takes the request's body and frees it once its message is read.
  Response handle(McpRequest&& request) const;

  // Live sessions (for tests and diagnostics).
  std::size_t session_count() const;

  // Ends every session of the account, as its ban, forced sign-out or
  // deletion must: their event streams end, and their calls in progress are
  // cut (their waits on YouTrack dropped, never tried again) and answered as
  // calls the server stopped. Returns how many sessions there were.
  std::size_t end_account(std::int64_t account_id) const;

 private:
  Response handle_delete(const McpRequest& request) const;
  Response handle_get(const McpRequest& request) const;
  Response handle_post(McpRequest& request) const;
  // Answers `initialize` (already parsed from the body) on a new session.
  Response start_session(const json::Json& message, const McpRequest& request) const;

  ServerFactory factory_;
  HttpTransportSettings settings_;
  // Shared with the event streams, which may outlive a request.
  std::shared_ptr<McpSessions> sessions_;
  std::shared_ptr<admission::Ledger> ledger_;
  std::shared_ptr<BodyLane> body_lane_;
  // The ledger's open event streams, kept alive by the streams that hold a place.
  std::shared_ptr<admission::FairShare> stream_share_;
  // Asked by each large call as it ends; kept alive by the calls.
  std::shared_ptr<HeapTrimmer> trimmer_;
};

// A handler for the router's /mcp mount over a shared transport.
McpHandler transport_handler(std::shared_ptr<const StreamableHttpTransport> transport);

}  // namespace orvane::web::http
