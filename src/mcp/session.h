// One MCP session over a line transport: JSON-RPC 2.0 messages, one JSON
// object per line. The handshake waits for the client's initialize request
// (answering pings before it); afterwards every tool call runs as a task of
// its own (the other requests need no YouTrack and are answered at once) and
// each response is written as one whole line, so concurrent answers never
// interleave. A tool call the client cancels stops and gets no answer; one
// that the end of serving cuts is answered that the server stopped. A line
// the source refuses as too long is answered -32600, with its request id
// when the source read one (null otherwise).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "client/cancel.h"
#include "mcp/protocol.h"

namespace orvane::mcp {

// Where a session's input lines come from. Called from one thread only.
class LineSource {
 public:
  // too_long: a line over the source's bound, dropped as it arrived.
  enum class Status { line, end, failed, too_long };
  struct Read {
    Read() = default;
    Read(Status status, std::string text, std::string id = {})
        : status(status), text(std::move(text)), id(std::move(id)) {}
    Status status = Status::end;
    // The line without its line end, the failure's text, or why the line
    // was refused.
    std::string text;
    // too_long: the refused line's request id as JSON text, when its bytes
    // gave one; empty otherwise.
    std::string id;
  };
  virtual ~LineSource() = default;
  virtual Read read_line() = 0;
};

// Where the answers go: each call writes its lines and their line ends whole.
// Safe to call from several threads at once.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual Status write_line(std::string_view line) = 0;
  // Several lines at once, for a sink where each write costs a wait.
  virtual Status write_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) ORVANE_TRY(write_line(line));
    return {};
  }
};

// Runs request tasks; a task may wait on YouTrack (see run_tool_work), a
// wait that `cancellation` stops. post() may hold its caller, the reader,
// while the runner has no room.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void post(std::move_only_function<void()> task, std::shared_ptr<client::Cancellation> cancellation) = 0;
};

// Why a session could not start.
struct ServiceError {
  enum class Kind {
    connection_closed,   // input ended during the handshake; `context` names the step
    unexpected_message,  // the first message after any ping was not initialize; `detail` renders it
    send_failed,         // an answer could not be written; `detail` is the write error
    transport,           // input could not be read; `detail` is the read error
  };
  Kind kind = Kind::connection_closed;
  std::string context;
  std::string detail;

  // "connection closed: {}", "expect initialized request, but received: {}",
  // "Send message error {}, when {}" or "transport error: {}".
  std::string message() const;
};

class Session {
 public:
  Session(std::shared_ptr<const ServerHandler> server, std::shared_ptr<LineSink> sink, TaskRunner& tasks);

  // Reads until the initialize request has been answered. `answering`, when
  // set, runs once the initialize request is read, before its answer is
  // written: what must be in place by the time the client can read it.
  std::expected<void, ServiceError> handshake(LineSource& source, const std::function<void()>& answering = {});

  // Serves until the input ends, cannot be read, or the output is gone.
  // Requests still running then finish on their task runner.
  void serve(LineSource& source);

  // The initialize request's clientInfo (null before the handshake).
  const json::RawValue& client_info() const { return client_info_; }

  // Serving is cut: cancels every tool call in progress, running or
  // waiting, and every later one (which is answered at once). Returns the
  // writing of the answers to the calls it cut, but those the client
  // cancelled: that the server stopped before they ended. Their tasks then
  // answer nothing. The writing holds what it needs and may wait on the
  // output: run it where such a wait holds no thread. From any thread.
  std::function<void()> cut();

 private:
  struct Shared;
  void handle(json::Json message);

  std::shared_ptr<Shared> shared_;
  TaskRunner& tasks_;
  json::RawValue client_info_;
};

// The tool calls of one session in progress, by request id, for the client
// to cancel. Safe to use from several threads at once. A call holds its
// entry until it ends or the client cancels it, so a call cancelled before
// it ever runs leaves nothing behind.
class CallsInProgress {
 public:
  // How a call ended, which decides its answer.
  enum class Ending {
    answer,         // it ran its course
    cancelled,      // the client cancelled it: no JSON-RPC answer
    session_ended,  // its session ended while it ran (stdio: it was answered at the cut)
    cut,            // stopped by its server (a drain, its account ended): answered with cut_response
    expired,        // past the time its server allows a whole call: answered with an error naming it
  };

  // How a call's entry went.
  enum class Begun {
    entered,
    id_in_use,      // a call of the same id is in progress: this one is not entered, to be refused
    session_ended,  // after end_session: the call is cut at once
  };

  // Enters the call of `id` (a valid request id). A client may not reuse
  // the id of a call in progress, so each entry is one call, and ending the
  // session or cancelling an id reaches every call that runs.
  Begun begin(const json::Json& id, std::shared_ptr<client::Cancellation> cancellation);
  // Takes the call out.
  Ending end(const json::Json& id, const std::shared_ptr<client::Cancellation>& cancellation);
  // Cancels the call of the id that `notification` (notifications/cancelled)
  // names, as withdrawn by the client; any other message, or an id of no
  // call in progress, changes nothing.
  void cancel(const json::Json& notification);
  // The session has ended: cancels its calls in progress, and every later
  // one. Returns the ids of the calls it cancelled.
  std::vector<json::Json> end_session();
  // As end_session, but its calls end as cut: the server ended the session
  // (its account banned, signed out or deleted), not its client.
  void cut_session();
  // Whether a call of `id` is entered and neither ended nor cancelled yet.
  bool holds(const json::Json& id) const;
  // The calls entered and neither ended nor cancelled yet.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<client::Cancellation>> calls_;
  bool session_ended_ = false;
  bool cut_ = false;
};

// What a JSON-RPC 2.0 message is; `invalid` for anything that is none of
// the three (wrong version, bad id, params neither object nor array, ...).
enum class MessageKind { request, notification, response, invalid };
MessageKind classify_message(const json::Json& message);
// A message's params when they are an object; an empty object otherwise.
const json::Json& params_of(const json::Json& message);

// The answer to one request of an initialized session: ping, initialize,
// tools/list, tools/call, the empty lists and completion of the methods this
// server does not offer, and -32601 with the method's name for any other.
McpResult<json::Json> answer_request(const ServerHandler& server, const std::string& method,
                                     const json::Json& params, RequestContext context);

// A tools/call read from its request's params, its tool's arguments decoded:
// it holds nothing of the message, which may be freed before it runs.
// Calling it (`std::move(call)(context)`, once) runs the tool and gives its
// result.
using ToolsCall = std::move_only_function<ToolOutcome(RequestContext) &&>;
ToolsCall read_tools_call(const ServerHandler& server, const json::Json& params);

// The response objects, as written (without the line end).
std::string result_response(const json::Json& id, const json::Json& result);

// Told once, before a response is written, all it holds while it is made:
// its tool's texts and its own; false refuses it.
using ResponseRoom = std::function<bool(std::size_t bytes)>;

// The response to a tool call that answered `result`: the text that
// result_response writes of to_json(result), made without a copy of the
// tool's texts. They are moved into the response, whose length is counted
// first; then, `room` told, it is written once into a string of that
// length, and the texts are freed. Nothing when the room refuses.
std::optional<std::string> tool_result_response(const json::Json& id, CallToolResult result,
                                                const ResponseRoom& room = {});
std::string error_response(const json::Json& id, const McpError& error);
// The answer to a call its server cut: an error saying that the server
// stopped before the call ended.
std::string cut_response(const json::Json& id);
// The refusal of a request whose id is that of a call in progress (-32600).
std::string id_in_use_response(const json::Json& id);

}  // namespace orvane::mcp
