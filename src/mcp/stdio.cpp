#include "mcp/stdio.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "base/shutdown_signal.h"
#include "base/url.h"
#include "mcp/stdio_transport.h"
#include "mcp/tool_runner.h"

namespace orvane::mcp {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kTerminalWarning =
    "stdin is a terminal; `orvane mcp stdio` expects to be launched by an MCP client that owns stdin/stdout, not run "
    "interactively. For a long-lived service use `orvane mcp serve` (see docs/deployment.md).";

constexpr std::string_view kNoClientHint =
    "no MCP client is attached to stdin: the stdio transport reached EOF before receiving the JSON-RPC `initialize` "
    "request, so the handshake never began. `orvane mcp stdio` is meant to be spawned by an MCP client that owns this "
    "process's stdin/stdout (your editor, `claude`, etc.), not launched standalone or as a service with stdin from "
    "/dev/null. To run a long-lived service, use `orvane mcp serve` (the multi-user HTTP transport; see "
    "docs/deployment.md). This is a transport-layer failure before any YouTrack request: valid credentials are "
    "necessary but not sufficient and are not the cause here.";

// What the session's reader thread reports to the waiting task.
struct SessionEvent {
  enum class Kind { handshake_done, handshake_failed, ended, crashed };
  Kind kind = Kind::ended;
  std::optional<ServiceError> failure;
  std::string crash;
};

using EventChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, SessionEvent)>;

// Sends without waiting, where try_send could drop the message: Boost 1.81
// leaves a buffered channel refusing try_send once a receive on it is
// cancelled (as a wait that a signal or a timer wins cancels one), until the
// next receive begins. A send made meanwhile waits for that receive instead.
template <class Channel, class... Args>
void post_to(Channel& channel, Args&&... args) {
  channel.async_send(boost::system::error_code{}, std::forward<Args>(args)..., asio::detached);
}

// Runs each tool call of the session through the tool runner, at most
// `running_bound` at once. Further calls wait their turn in a queue of at most
// `waiting_bound`, so the reader goes on reading (pings, cancellations, the
// end of the input); only when the queue is full too does post() hold the
// reader until a call ends, so a client that sends faster than calls end
// waits on its own pipe. A waiting call the client cancels never starts. The
// end of serving waits for every call, and can stop them.
class ToolTasks final : public TaskRunner {
 public:
  ToolTasks(asio::any_io_executor executor, std::size_t running_bound, std::size_t waiting_bound)
      : state_(std::make_shared<State>(executor, std::max<std::size_t>(running_bound, 1), waiting_bound)) {}

  void post(std::move_only_function<void()> task, std::shared_ptr<client::Cancellation> cancellation) override {
    Call call{std::move(task), std::move(cancellation)};
    std::deque<Call> dropped;
    {
      std::unique_lock lock(state_->mutex);
      State& s = *state_;
      // Cancelled calls give up their place in the queue before the reader waits for one.
      if (s.queue.size() >= s.waiting_bound) dropped = s.take_cancelled();
      s.room.wait(lock, [&] { return s.running < s.running_bound || s.queue.size() < s.waiting_bound || s.closed; });
      if (s.closed) return;  // serving has been cut: the call is dropped unanswered
      if (s.running == s.running_bound) {
        s.queue.push_back(std::move(call));
        return;
      }
      ++s.running;
    }
    State::start(state_, std::move(call));
  }

  // Tasks running or waiting their turn.
  std::size_t in_progress() const {
    std::lock_guard lock(state_->mutex);
    return state_->running + state_->queue.size();
  }

  // Completes once no task runs or waits.
  asio::awaitable<void> finish() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->running == 0) co_return;
        state_->waiting = true;
      }
      // A wake-up left over from an abandoned wait only means another look.
      co_await state_->idle.async_receive(asio::as_tuple(asio::use_awaitable));
    }
  }

  // Takes no more tasks (a post waiting for room returns), drops the waiting
  // ones and cancels those that run: their waits on YouTrack end at once.
  // `last` then runs as a task of its own, whatever the bounds, which
  // finish() waits for too.
  void cut(std::function<void()> last) {
    std::deque<Call> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      dropped.swap(state_->queue);
      ++state_->running;
    }
    state_->room.notify_all();
    state_->group.cancel_all();
    State::start(state_, Call{std::move(last), std::make_shared<client::Cancellation>()});
  }

 private:
  struct Call {
    std::move_only_function<void()> task;
    std::shared_ptr<client::Cancellation> cancellation;
  };

  // Shared with the tasks, which may report their end after the runner is gone.
  struct State {
    State(asio::any_io_executor executor, std::size_t running_bound, std::size_t waiting_bound)
        : executor(executor), running_bound(running_bound), waiting_bound(waiting_bound), idle(executor, 1) {}

    static void start(const std::shared_ptr<State>& state, Call call) {
      auto executor = state->executor;
      asio::co_spawn(
          executor,
          [executor, call = std::move(call), state]() mutable -> asio::awaitable<void> {
            client::CancelGroup::Member member(state->group, call.cancellation);
            co_await run_tool_work(
                executor,
                [&task = call.task] {
                  task();
                  return true;
                },
                call.cancellation);
          },
          [state](std::exception_ptr) { finished(state); });
    }

    // A running call ended: the next waiting one, if any, takes its place.
    static void finished(const std::shared_ptr<State>& state) {
      std::optional<Call> next;
      std::deque<Call> dropped;
      {
        std::lock_guard lock(state->mutex);
        auto& queue = state->queue;
        while (!next && !queue.empty()) {
          Call& call = queue.front();
          if (call.cancellation->cancelled())
            dropped.push_back(std::move(call));
          else
            next = std::move(call);
          queue.pop_front();
        }
        if (!next && --state->running == 0 && state->waiting) post_to(state->idle);
      }
      state->room.notify_one();
      // Posted, not started here, so that calls ending at once do not nest.
      if (next) asio::post(state->executor, [state, call = std::move(*next)]() mutable { start(state, std::move(call)); });
    }

    // The waiting calls the client has cancelled, taken out of the queue
    // (to be destroyed outside the lock). Under the lock.
    std::deque<Call> take_cancelled() {
      std::deque<Call> cancelled;
      auto is_cancelled = [](const Call& call) { return call.cancellation->cancelled(); };
      if (std::none_of(queue.begin(), queue.end(), is_cancelled)) return cancelled;
      auto kept = std::stable_partition(queue.begin(), queue.end(), std::not_fn(is_cancelled));
      std::move(kept, queue.end(), std::back_inserter(cancelled));
      queue.erase(kept, queue.end());
      return cancelled;
    }

    asio::any_io_executor executor;
    const std::size_t running_bound;
    const std::size_t waiting_bound;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> idle;
    std::mutex mutex;
    std::condition_variable room;
    // Calls started and not yet ended; a waiting call is started only in the
    // place of one that ended, so the queue is empty whenever this is below
    // the bound.
    std::size_t running = 0;
    std::deque<Call> queue;
    bool waiting = false;
    bool closed = false;
    client::CancelGroup group;
  };

  std::shared_ptr<State> state_;
};

// Stops the reader and joins it, however the serving task ends.
class ReaderGuard {
 public:
  ReaderGuard(FdLineSource& source, std::thread& thread) : source_(source), thread_(thread) {}
  ~ReaderGuard() {
    source_.cancel();
    if (thread_.joinable()) thread_.join();
  }
  ReaderGuard(const ReaderGuard&) = delete;
  ReaderGuard& operator=(const ReaderGuard&) = delete;

 private:
  FdLineSource& source_;
  std::thread& thread_;
};

void run_reader(Session& session, LineSource& source, EventChannel& events, const std::function<void()>& answering) {
  using Kind = SessionEvent::Kind;
  try {
    auto handshake = session.handshake(source, answering);
    if (!handshake) {
      post_to(events, SessionEvent{Kind::handshake_failed, handshake.error(), {}});
      return;
    }
    post_to(events, SessionEvent{Kind::handshake_done, std::nullopt, {}});
    session.serve(source);
    post_to(events, SessionEvent{Kind::ended, std::nullopt, {}});
  } catch (const std::exception& e) {
    post_to(events, SessionEvent{Kind::crashed, std::nullopt, e.what()});
  }
}

Status crashed(const SessionEvent& event) { return fail(fmt::format("MCP session task failed: {}", event.crash)); }

// The reader thread and the wait for the end of serving or Ctrl-C.
asio::awaitable<Status> serve_session(std::shared_ptr<const ServerHandler> server, std::shared_ptr<FdLineSink> sink,
                                      ToolTasks& tasks, FdLineSource& source, std::shared_ptr<EventChannel> events,
                                      const StdioOptions& options);

// Whether `op` completed within `grace`.
asio::awaitable<bool> within(std::chrono::milliseconds grace, asio::awaitable<void> op) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, grace);
  auto which = co_await (std::move(op) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  co_return which.index() == 0;
}

// How a grace for the calls in progress ended.
enum class GraceEnd { done, expired, signalled };

asio::awaitable<GraceEnd> grace(std::chrono::milliseconds length, asio::awaitable<void> op,
                                ShutdownSignalListener& signals) {
  using namespace asio::experimental::awaitable_operators;
  auto which = co_await (within(length, std::move(op)) || signals.next());
  if (which.index() == 1) co_return GraceEnd::signalled;
  co_return std::get<0>(which) ? GraceEnd::done : GraceEnd::expired;
}

}  // namespace

bool is_initialize_eof(const ServiceError& failure) {
  return failure.kind == ServiceError::Kind::connection_closed && failure.context == "initialize request";
}

asio::awaitable<Status> serve_stdio(config::Config config, StdioOptions options) {
  if (::isatty(options.in_fd) == 1) log::warn(kStdioTarget, kTerminalWarning);
  log::info(kStdioTarget, "starting orvane-mcp on stdio", {{"instance", url::redact_userinfo(config.base_url)}});

  auto created = OrvaneMcpServer::create(std::move(config));
  if (!created) co_return fail(std::move(created).error());
  auto server = std::make_shared<const OrvaneMcpServer>(created->source(), options.routes, created->writes());
  if (server->writes() == catalog::Writes::previewed) log::info(kStdioTarget, kDryRunNotice);

  auto source = FdLineSource::open(options.in_fd, options.max_line_bytes);
  if (!source) co_return fail(std::move(source).error());
  // A client that closes our output must end the session, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  auto sink = FdLineSink::open(options.out_fd);
  if (!sink) co_return fail(std::move(sink).error());

  auto executor = co_await asio::this_coro::executor;
  auto events = std::make_shared<EventChannel>(executor, 4);
  ToolTasks tasks(executor, options.max_calls_in_flight, options.max_calls_waiting);
  // The session's waits race one another (a signal, the reader's end, a
  // timer); on a strand of their own, their completions and the
  // cancellations they send never run at once.
  Status result = co_await asio::co_spawn(asio::make_strand(executor),
                                          serve_session(server, *sink, tasks, **source, events, options),
                                          asio::use_awaitable);
  // Every call has been answered or cut by now; this only collects their ends.
  co_await tasks.finish();
  co_return result;
}

namespace {

// Ends what still runs: no more input, every call cut. The calls cut are
// answered that the server stopped, for as long as the output takes the
// answers within `answering`; then writes fail, and the reader can be joined
// whatever it was waiting on.
asio::awaitable<void> cut(Session& session, FdLineSource& source, FdLineSink& sink, ToolTasks& tasks,
                          std::chrono::milliseconds answering) {
  source.cancel();
  // Written as a task, where a write waiting on the client holds no thread.
  tasks.cut(session.cut());
  co_await within(answering, tasks.finish());
  sink.cancel();
}

asio::awaitable<Status> serve_session(std::shared_ptr<const ServerHandler> server, std::shared_ptr<FdLineSink> sink,
                                      ToolTasks& tasks, FdLineSource& source, std::shared_ptr<EventChannel> events,
                                      const StdioOptions& options) {
  using Kind = SessionEvent::Kind;
  Session session(server, sink, tasks);
  // Made by the reader just before the initialize answer goes out, so that
  // from the moment the client can read it no stop signal ends the process
  // (before, one still does); read here once the handshake is reported.
  // Held until serving ends, so that a signal while calls may still answer
  // cuts them at once; from then until the process ends (the calls' tasks
  // finishing, the runtime stopping), signals are dropped.
  std::optional<ShutdownSignalListener> listener;
  const auto executor = co_await asio::this_coro::executor;
  auto listen = [&listener, executor] {
    listener.emplace(executor);
    hold_shutdown_signals_until_exit();
  };
  std::thread reader;
  ReaderGuard guard(source, reader);
  try {
    reader = std::thread([&session, &source, events, &listen] { run_reader(session, source, *events, listen); });
  } catch (const std::system_error& e) {
    co_return fail(fmt::format("starting the stdio reader: {}", e.what()));
  }

  auto [ec, first] = co_await events->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(fmt::format("MCP session task failed: {}", ec.message()));
  if (first.kind == Kind::crashed) co_return crashed(first);
  if (first.kind == Kind::handshake_failed) {
    if (is_initialize_eof(*first.failure)) log::error(kStdioTarget, kNoClientHint);
    co_return fail(first.failure->message());
  }

  ShutdownSignalListener& signals = *listener;
  using namespace asio::experimental::awaitable_operators;
  auto which = co_await (events->async_receive(asio::as_tuple(asio::use_awaitable)) || signals.next());
  if (which.index() == 1) {
    log::info(kStdioTarget, "received shutdown signal, exiting");
    source.cancel();
    // The reader ends once it no longer waits on the client; calls in
    // progress get a short while to answer before they are cut, or none
    // after a second signal (Ctrl-C pressed again).
    auto quiet = [&]() -> asio::awaitable<void> {
      co_await events->async_receive(asio::as_tuple(asio::use_awaitable));
      co_await tasks.finish();
    };
    const GraceEnd ended = co_await grace(options.signal_grace, quiet(), signals);
    if (ended == GraceEnd::signalled)
      log::info(kStdioTarget, "received shutdown signal again, cutting the calls in progress");
    if (ended != GraceEnd::done) co_await cut(session, source, *sink, tasks, options.cut_grace);
    co_return Status{};
  }
  auto& [end_ec, end] = std::get<0>(which);
  // Calls in progress at the end of the input are still answered, if they
  // can be within the grace; the client may still read the output. A client
  // that stops waiting sooner signals (the MCP SDKs send SIGTERM after two
  // seconds), and the calls are cut at once.
  if (const std::size_t calls = tasks.in_progress(); calls > 0)
    log::info(kStdioTarget, "input ended, waiting for the calls in progress",
              {{"calls", calls}, {"grace_ms", options.end_grace.count()}});
  const GraceEnd ended = co_await grace(options.end_grace, tasks.finish(), signals);
  if (ended == GraceEnd::signalled) log::info(kStdioTarget, "received shutdown signal, exiting");
  if (ended != GraceEnd::done) co_await cut(session, source, *sink, tasks, options.cut_grace);
  if (end_ec) co_return fail(fmt::format("MCP session task failed: {}", end_ec.message()));
  if (end.kind == Kind::crashed) co_return crashed(end);
  co_return Status{};
}

}  // namespace

}  // namespace orvane::mcp
