/*
 * Turns lines of JSON text into JSON-RPC messages and their answers. Each line is parsed and
 * classified, then answered on the reading thread or, for tools/call, decoded there and posted to
 * a task runner. Session::handshake comes first, then serve, which passes each parsed message to
 * handle. A tool call enters the CallsInProgress table through begin, and the ending that end
 * reports decides whether its task writes an answer. The reader, the tasks and the function
 * returned by cut share one Session::Shared, which holds the sink, the table and the flag that the
 * output is gone.
 */
#include "mcp/session.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_room.h"
#include "base/log.h"

namespace orvane::mcp {
namespace {

using json::Json;

constexpr std::string_view kLogTarget = "orvane_mcp::protocol";

enum class Kind { request, notification, response, invalid };

// Null and fractional ids are refused: 7 and "7" pass, 7.5 does not.
bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

// A `method` makes the message a request or a notification, and only the absence of `id` makes it
// a notification: with "id": null it is invalid, so it gets an error instead of silence. Null
// params pass here, and params_of later reads them as an empty object. A response is known by its
// `result` or `error`, and its id is not checked.
Kind classify(const Json& m) {
  if (!m.is_object()) return Kind::invalid;
  auto version = m.find("jsonrpc");
  if (version == m.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0")
    return Kind::invalid;
  auto method = m.find("method");
  auto id = m.find("id");
  if (method != m.end()) {
    if (!method->is_string()) return Kind::invalid;
    auto params = m.find("params");
    if (params != m.end() && !params->is_object() && !params->is_array() && !params->is_null())
      return Kind::invalid;
    if (id == m.end()) return Kind::notification;
    return valid_id(*id) ? Kind::request : Kind::invalid;
  }
  if (id != m.end() && (m.contains("result") || m.contains("error"))) return Kind::response;
  return Kind::invalid;
}

// Only for a message that classify called a request or a notification: at() and get_ref() throw
// when the method is missing or is no string.
const std::string& method_of(const Json& m) { return m.at("method").get_ref<const std::string&>(); }

std::string parse_error_response() {
  return error_response(Json(nullptr), McpError{kParseError, "Parse error", std::nullopt});
}

// JSON that is no valid message: answered with its id when that can be read.
std::string invalid_request_response(const Json& m) {
  // Stays null when the message is no object or its id is unusable, such as 1.5, so the client
  // still gets an answer.
  Json id(nullptr);
  if (m.is_object())
    if (auto it = m.find("id"); it != m.end() && valid_id(*it)) id = *it;
  return error_response(id, McpError{kInvalidRequest, "Invalid Request", std::nullopt});
}

// A line too long to read, answered with the id its source found in it, if
// that is a valid one.
std::string refused_line_response(const LineSource::Read& refused) {
  // The source gives the id as raw JSON text, so it is parsed and checked like the id of a whole
  // message.
  Json id(nullptr);
  if (!refused.id.empty())
    if (auto found = json::parse(refused.id); found && valid_id(*found)) id = std::move(*found);
  return error_response(id, McpError{kInvalidRequest, "Invalid Request: " + refused.text, std::nullopt});
}

// The key of a request id in the table of calls in progress.
std::string id_key(const Json& id) { return json::compact(id); }

bool is_cancellation(const Json& m) {
  // The classification is tested first because method_of would throw on a message without a
  // method.
  return classify(m) == Kind::notification && method_of(m) == "notifications/cancelled";
}

// True for an empty line too. The readers skip blank lines without an answer, where parsing them
// would give a parse error; '\r' counts as blank, so a bare CRLF line is skipped as well.
bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The view points into `params` and must not outlive it. A missing or non-string version gives an
// empty view.
std::string_view requested_version(const Json& params) {
  auto it = params.find("protocolVersion");
  return it != params.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view{};
}

Json initialize_answer(const ServerHandler& server, const Json& params) {
  std::string_view requested = requested_version(params);
  // An unknown version is no error: it is logged, and the handshake goes on with the version that
  // negotiation picks.
  if (!is_known_protocol_version(requested)) {
    log::warn(kLogTarget, "client requested unsupported protocol version; falling back to server default",
              {{"requested", requested}});
  }
  return initialize_result(server.get_info(), negotiate_protocol_version(requested));
}

Json list_answer(const ServerHandler& server) {
  std::vector<ToolRecord> tools = server.list_tools();
  // Sorted by name, so the client's list does not depend on the order in which the handler gives
  // its tools.
  std::sort(tools.begin(), tools.end(), [](const ToolRecord& a, const ToolRecord& b) { return a.name < b.name; });
  Json list = Json::array();
  for (const ToolRecord& tool : tools) list.push_back(to_json(tool));
  return Json{{"tools", std::move(list)}};
}

}  // namespace

// Gives a reference into `m`, valid only as long as the message, or to one static empty object
// that lives as long as the process. Array params count as none.
const Json& params_of(const Json& m) {
  static const Json kNone = Json::object();
  auto it = m.find("params");
  return it != m.end() && it->is_object() ? *it : kNone;
}

MessageKind classify_message(const Json& message) {
  switch (classify(message)) {
    case Kind::request:
      return MessageKind::request;
    case Kind::notification:
      return MessageKind::notification;
    case Kind::response:
      return MessageKind::response;
    case Kind::invalid:
      break;
  }
  return MessageKind::invalid;
}

// Runs a tool call to its end on the calling thread. Session::handle keeps tools/call away from
// here and posts it as a task, so that branch serves callers that may block. Exceptions from the
// other methods are not caught here; handle catches them itself.
McpResult<Json> answer_request(const ServerHandler& server, const std::string& method, const Json& params,
                               RequestContext context) {
  if (method == "ping") return Json::object();
  if (method == "initialize") return initialize_answer(server, params);
  if (method == "tools/list") return list_answer(server);
  if (method == "tools/call") {
    ToolOutcome outcome = read_tools_call(server, params)(std::move(context));
    if (!outcome) return std::unexpected(std::move(outcome).error());
    return to_json(std::move(*outcome));
  }
  if (method == "completion/complete") return Json{{"completion", Json{{"values", Json::array()}}}};
  if (method == "prompts/list") return Json{{"prompts", Json::array()}};
  if (method == "resources/list") return Json{{"resources", Json::array()}};
  if (method == "resources/templates/list") return Json{{"resourceTemplates", Json::array()}};
  return std::unexpected(McpError{kMethodNotFound, method, std::nullopt});
}

// Failures found while reading the params are not reported here but wrapped in a call that returns
// them when run. The caller thus handles a malformed call like any other: it is entered, run and
// answered under its id.
ToolsCall read_tools_call(const ServerHandler& server, const Json& params) {
  // A library's exception, decoding or running, is a failure of the call.
  auto failed = [](const std::exception& e) -> ToolOutcome {
    return std::unexpected(error::internal_error_text(e.what()));
  };
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    return [](RequestContext) -> ToolOutcome {
      return std::unexpected(McpError{kInvalidParams, "invalid tools/call params: `name` must be a string", std::nullopt});
    };
  }
  // A named constant, so that both arms of the conditional below are const lvalues and choosing
  // between them copies no arguments.
  static const Json kNoArguments(nullptr);
  auto arguments = params.find("arguments");
  auto task = params.find("task");
  PreparedCall call;
  try {
    call = prepare_tools_call(server, name->get_ref<const std::string&>(),
                              arguments != params.end() ? *arguments : kNoArguments,
                              task != params.end() && !task->is_null());
  } catch (const std::exception& e) {
    // The answer is made now because the exception is gone once this handler ends.
    return [answer = failed(e)](RequestContext) { return answer; };
  }
  // Running it moves the prepared call out, hence `mutable` and the rule that it runs once.
  return [call = std::move(call), failed](RequestContext context) mutable -> ToolOutcome {
    try {
      return std::move(call)(std::move(context));
    } catch (const std::exception& e) {
      return failed(e);
    }
  };
}

std::string ServiceError::message() const {
  switch (kind) {
    case Kind::connection_closed:
      return fmt::format("connection closed: {}", context);
    case Kind::unexpected_message:
      return fmt::format("expect initialized request, but received: {}", detail);
    case Kind::send_failed:
      return fmt::format("Send message error {}, when {}", detail, context);
    case Kind::transport:
      return fmt::format("transport error: {}", detail);
  }
  return detail;
}

std::string result_response(const Json& id, const Json& result) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = result;
  return json::compact(out);
}

std::optional<std::string> tool_result_response(const Json& id, CallToolResult result, const ResponseRoom& room) {
  // What the texts hold beyond their length, which the tree's estimate counts.
  std::size_t slack = 0;
  for (const std::string& text : result.texts) slack += text.capacity() - text.size();
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = to_json(std::move(result));
  // The tree and the text written from it exist at the same time, so the room is asked for both.
  // With an estimate of 1200 bytes, a slack of 500 and a text of 1100, it is told 2800. The slack
  // had to be summed earlier, before the texts were moved into the tree.
  const std::size_t tree = json::copy_bytes(out) + slack;
  // An empty `room` accepts any size.
  auto text = json::compact(out, [&](std::size_t bytes) { return !room || room(tree + bytes); });
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string error_response(const Json& id, const McpError& error) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = to_json(error);
  return json::compact(out);
}

std::string cut_response(const Json& id) {
  return error_response(id, McpError{kInternalError, "the server stopped before the call ended", std::nullopt});
}

std::string id_in_use_response(const Json& id) {
  return error_response(id, McpError{kInvalidRequest,
                                     fmt::format("Invalid Request: the id {} is already in use by a request in progress",
                                                 json::compact(id)),
                                     std::nullopt});
}

// The table is keyed by the id's compact JSON, so 1 and "1" are two different calls. A duplicate
// leaves the first call's entry as it was. `cancellation` is moved from only in the branch that
// returns, so it can still be cancelled below.
CallsInProgress::Begun CallsInProgress::begin(const Json& id, std::shared_ptr<client::Cancellation> cancellation) {
  {
    std::lock_guard lock(mutex_);
    if (!session_ended_) return calls_.try_emplace(id_key(id), std::move(cancellation)).second ? Begun::entered
                                                                                              : Begun::id_in_use;
  }
  cancellation->cancel();
  return Begun::session_ended;
}

CallsInProgress::Ending CallsInProgress::end(const Json& id, const std::shared_ptr<client::Cancellation>& cancellation) {
  std::lock_guard lock(mutex_);
  // The entry must be this very call's, not just one of the same id. If the client cancels call 7
  // and reuses 7 while the first task is still winding down, the first task's end finds the second
  // call's cancellation and leaves it in the table.
  if (auto it = calls_.find(id_key(id)); it != calls_.end() && it->second == cancellation) calls_.erase(it);
  // Why it was cancelled is the cancellation's first cause: a cut that came
  // after the client's cancellation leaves the call cancelled.
  if (!cancellation->cancelled()) return Ending::answer;
  if (cancellation->withdrawn()) return Ending::cancelled;
  if (cancellation->expired()) return Ending::expired;
  // end_session sets only the first flag and cut_session sets both. A call cancelled for another
  // cause while neither is set also ends as cut.
  return session_ended_ && !cut_ ? Ending::session_ended : Ending::cut;
}

void CallsInProgress::cancel(const Json& notification) {
  if (!is_cancellation(notification)) return;
  const Json& params = params_of(notification);
  auto id = params.find("requestId");
  if (id == params.end() || !valid_id(*id)) return;
  std::lock_guard lock(mutex_);
  auto it = calls_.find(id_key(*id));
  if (it == calls_.end()) return;
  // Under the lock, so that the call cannot end in between as not cancelled
  // (the hooks of its waits only post their ends).
  it->second->cancel(client::Cancellation::Cause::withdrawn);
  // Frees the id for reuse at once and keeps a later end_session from listing this call, so it is
  // not answered as cut either.
  calls_.erase(it);
}

// The lock makes each call's answer single. A task whose end() came first has removed its entry,
// so its id is not returned here; a call cancelled here gets an ending other than `answer`, so its
// task writes nothing.
std::vector<Json> CallsInProgress::end_session() {
  std::vector<Json> ended;
  std::lock_guard lock(mutex_);
  session_ended_ = true;
  ended.reserve(calls_.size());
  for (auto& [key, cancellation] : calls_) {
    cancellation->cancel();
    // The key is the id's own compact JSON.
    ended.push_back(Json::parse(key));
  }
  calls_.clear();
  return ended;
}

// Returns no ids, unlike end_session: each call learns of the cut from its own end().
void CallsInProgress::cut_session() {
  std::lock_guard lock(mutex_);
  session_ended_ = cut_ = true;
  for (auto& entry : calls_) entry.second->cancel();
  calls_.clear();
}

// Only a snapshot: a task may end the call as soon as the lock is released.
bool CallsInProgress::holds(const Json& id) const {
  std::lock_guard lock(mutex_);
  return calls_.contains(id_key(id));
}

std::size_t CallsInProgress::size() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

// Owned jointly by the session, its posted tasks and the function cut returns, so these can still
// write after the Session itself is gone.
struct Session::Shared {
  std::shared_ptr<const ServerHandler> server;
  std::shared_ptr<LineSink> sink;
  // Set once a write has failed: the client is gone and serving ends.
  std::atomic<bool> output_gone{false};
  CallsInProgress calls;

  void write(const std::string& line) {
    if (output_gone.load()) return;
    // The first failure stops later writes, and serve sees the flag before its next read. The
    // error's text is dropped.
    if (!sink->write_line(line)) output_gone.store(true);
  }
  void write_all(const std::vector<std::string>& lines) {
    if (output_gone.load() || lines.empty()) return;
    if (!sink->write_lines(lines)) output_gone.store(true);
  }
};

// The runner is kept by reference and must outlive the session.
Session::Session(std::shared_ptr<const ServerHandler> server, std::shared_ptr<LineSink> sink, TaskRunner& tasks)
    : shared_(std::make_shared<Shared>()), tasks_(tasks) {
  shared_->server = std::move(server);
  shared_->sink = std::move(sink);
}

std::expected<void, ServiceError> Session::handshake(LineSource& source, const std::function<void()>& answering) {
  using Error = ServiceError;
  // Writes to the sink directly, not through Shared::write, because a failure here has to be
  // returned with the step it happened in.
  auto send = [&](const std::string& line, std::string_view step) -> std::expected<void, ServiceError> {
    Status written = shared_->sink->write_line(line);
    if (!written) return std::unexpected(Error{Error::Kind::send_failed, std::string(step), written.error().message()});
    return {};
  };
  for (;;) {
    LineSource::Read read = source.read_line();
    if (read.status == LineSource::Status::end)
      return std::unexpected(Error{Error::Kind::connection_closed, "initialize request", {}});
    if (read.status == LineSource::Status::failed)
      return std::unexpected(Error{Error::Kind::transport, {}, std::move(read.text)});
    if (read.status == LineSource::Status::too_long) {
      if (auto sent = send(refused_line_response(read), "sending invalid request response"); !sent) return sent;
      continue;
    }
    if (blank(read.text)) continue;
    auto parsed = json::parse(read.text);
    if (!parsed) {
      if (auto sent = send(parse_error_response(), "sending parse error response"); !sent) return sent;
      continue;
    }
    if (classify(*parsed) == Kind::invalid) {
      if (auto sent = send(invalid_request_response(*parsed), "sending invalid request response"); !sent) return sent;
      continue;
    }
    const Json& message = *parsed;
    Kind kind = classify(message);
    if (kind == Kind::request && method_of(message) == "ping") {
      if (auto sent = send(result_response(message.at("id"), Json::object()), "sending pre-init ping response"); !sent)
        return sent;
      continue;
    }
    // An initialize sent without an id is a notification, so it falls through to the
    // unexpected-message error below.
    if (kind == Kind::request && method_of(message) == "initialize") {
      const Json& params = params_of(message);
      if (auto info = params.find("clientInfo"); info != params.end()) client_info_ = *info;
      Json result = initialize_answer(*shared_->server, params);
      // Runs before the write, so it has taken effect even when sending the answer then fails.
      if (answering) answering();
      return send(result_response(message.at("id"), result), "sending initialize response");
    }
    return std::unexpected(Error{Error::Kind::unexpected_message, {}, json::compact(message)});
  }
}

void Session::serve(LineSource& source) {
  while (!shared_->output_gone.load()) {
    LineSource::Read read = source.read_line();
    if (read.status == LineSource::Status::too_long) {
      shared_->write(refused_line_response(read));
      continue;
    }
    // The end of input and a read failure both stop serving without a report; tasks already posted
    // go on.
    if (read.status != LineSource::Status::line) return;
    if (blank(read.text)) continue;
    auto parsed = json::parse(read.text);
    // Nothing keeps the line once it is read.
    std::string().swap(read.text);
    if (!parsed) {
      shared_->write(parse_error_response());
      continue;
    }
    handle(std::move(*parsed));
  }
}

std::function<void()> Session::cut() {
  // The calls are cancelled while this capture is built, that is, when cut() is called; only the
  // writing waits for the returned function. A second cut finds the table empty and writes
  // nothing.
  return [shared = shared_, ended = shared_->calls.end_session()] {
    // Written at once: the time the cut leaves them is then spent waiting
    // on the client alone, not on a write each.
    std::vector<std::string> answers;
    answers.reserve(ended.size());
    for (const Json& id : ended) answers.push_back(cut_response(id));
    shared->write_all(answers);
  };
}

void Session::handle(Json message) {
  switch (classify(message)) {
    case Kind::invalid:
      shared_->write(invalid_request_response(message));
      return;
    case Kind::notification:
      shared_->calls.cancel(message);
      // Nothing is sent to notifications.
      return;
    case Kind::response:
      // This server sends no requests whose responses it would wait for.
      return;
    case Kind::request:
      break;
  }
  // Copied out because the message is released before the call is posted, while the id is needed
  // for the answer.
  Json id = message.at("id");
  if (method_of(message) != "tools/call") {
    // Each id names one request in progress, whatever the method.
    if (shared_->calls.holds(id)) {
      shared_->write(id_in_use_response(id));
      return;
    }
    // Needs no YouTrack: answered here, without a task.
    McpResult<Json> result = [&]() -> McpResult<Json> {
      // An exception becomes an internal error under this request's id; uncaught, it would leave
      // serve and end the session's reading.
      try {
        return answer_request(*shared_->server, method_of(message), params_of(message), RequestContext{});
      } catch (const std::exception& e) {
        return std::unexpected(error::internal_error_text(e.what()));
      }
    }();
    shared_->write(result ? result_response(id, *result) : error_response(id, result.error()));
    return;
  }
  // The call keeps its tool's decoded arguments, not its message: waiting
  // for its turn or on YouTrack, it holds nothing of its line.
  ToolsCall call = read_tools_call(*shared_->server, params_of(message));
  message = nullptr;
  // Shared by the table, through which a client's cancel or a cut reaches it, by the runner, and
  // by the task, which shows it to end() to identify itself.
  auto cancellation = std::make_shared<client::Cancellation>();
  switch (shared_->calls.begin(id, cancellation)) {
    case CallsInProgress::Begun::entered:
      break;
    case CallsInProgress::Begun::id_in_use:
      shared_->write(id_in_use_response(id));
      return;
    case CallsInProgress::Begun::session_ended:
      // Read after serving was cut.
      shared_->write(cut_response(id));
      return;
  }
  // The call is entered before it is posted, so one still waiting for its turn can be cancelled.
  // While post() holds this thread no further line is read, cancellations included.
  tasks_.post(
      [shared = shared_, call = std::move(call), cancellation, id = std::move(id)]() mutable {
        ToolOutcome result = std::move(call)(RequestContext{});
        // Cancelled by the client, or cut when serving ended and answered
        // then: no answer here.
        if (shared->calls.end(id, cancellation) != CallsInProgress::Ending::answer) return;
        // No room is given, so nothing can refuse the response and the optional holds a text. The
        // entry is already gone at this point, so a cancellation or cut arriving now cannot cause
        // a second answer.
        shared->write(result ? *tool_result_response(id, std::move(*result)) : error_response(id, result.error()));
      },
      cancellation);
}

}  // namespace orvane::mcp
