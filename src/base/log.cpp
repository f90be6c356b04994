/*
 * Turns each log call into one formatted line for the sink of a single process-wide logger. An
 * event takes shared ownership of that logger, asks its filter, gathers the enabled spans entered
 * on the thread, formats the line and writes it under the logger's own lock. A per-thread stack of
 * shared span data, filled by enter() and unwound by its guards, says which spans an event lies
 * in. Replacing the logger leaves an event under way with the one it began with.
 */
#include "base/log.h"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "base/fs.h"

namespace orvane::log {

// `enabled` is set before open() hands the span out and not changed afterwards, so event() tests
// it without the mutex; `fields` can change at any time and needs it.
struct Span::Data {
  std::string name;
  bool enabled = false;
  std::mutex mutex;
  std::vector<Field> fields;
};

namespace {

struct Logger {
  Logger(Filter f, Format fmt, std::shared_ptr<Sink> s) : filter(std::move(f)), format(fmt), sink(std::move(s)) {}
  Filter filter;
  Format format;
  std::shared_ptr<Sink> sink;
  std::mutex write_mutex;
};

// Behind a mutex rather than in a std::atomic<std::shared_ptr>: this
// library's load gives the lock back with relaxed order, so a reader's look
// at the pointer is not ordered before a test's ScopedLogger replacing it.
std::shared_ptr<Logger> g_logger;
std::mutex g_logger_mutex;
std::mutex g_install_mutex;  // serialises install() and ScopedLogger

std::shared_ptr<Logger> current_logger() {
  std::lock_guard lock(g_logger_mutex);
  return g_logger;
}

std::shared_ptr<Logger> replace_logger(std::shared_ptr<Logger> next) {
  std::lock_guard lock(g_logger_mutex);
  // The old logger goes to the caller, so if this was its last owner it is destroyed after
  // g_logger_mutex is released.
  return std::exchange(g_logger, std::move(next));
}

// Outermost first and never null, since event() dereferences each entry; a span entered twice is
// listed twice.
thread_local std::vector<std::shared_ptr<Span::Data>> t_entered;

class StderrSink : public Sink {
 public:
  void write(std::string_view line) override {
    std::string out(line);
    out += '\n';
    // A log line that cannot be written has nowhere else to go.
    [[maybe_unused]] auto written = fs::write_all(STDERR_FILENO, out);
  }
};

}  // namespace

std::shared_ptr<Sink> stderr_sink() { return std::make_shared<StderrSink>(); }

void MemorySink::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> MemorySink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void MemorySink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

bool install(Filter filter, Format format, std::shared_ptr<Sink> sink) {
  std::lock_guard lock(g_install_mutex);
  // The check and the replacement lock g_logger_mutex separately; without g_install_mutex two
  // callers could both find no logger and both install.
  if (current_logger()) return false;
  replace_logger(std::make_shared<Logger>(std::move(filter), format, std::move(sink)));
  return true;
}

ScopedLogger::ScopedLogger(Filter filter, Format format, std::shared_ptr<Sink> sink) {
  std::lock_guard lock(g_install_mutex);
  previous_ = replace_logger(std::make_shared<Logger>(std::move(filter), format, std::move(sink)));
}

ScopedLogger::~ScopedLogger() {
  std::lock_guard lock(g_install_mutex);
  // Null when there was no logger before, which drops events again. Nested ScopedLoggers must end
  // in reverse order, or a logger already ended is put back.
  replace_logger(std::const_pointer_cast<Logger>(std::static_pointer_cast<const Logger>(previous_)));
}

bool enabled(Level level, std::string_view target) {
  auto logger = current_logger();
  return logger && logger->filter.enabled(target, level);
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  auto logger = current_logger();
  if (!logger || !logger->filter.enabled(target, level)) return;

  Record record;
  record.time = std::chrono::system_clock::now();
  record.level = level;
  record.target = target;
  record.message = message;
  record.fields = std::span<const Field>(fields.begin(), fields.size());
  for (const auto& data : t_entered) {
    if (!data->enabled) continue;
    std::lock_guard lock(data->mutex);
    record.spans.push_back(SpanRecord{data->name, data->fields});
  }
  std::string line = format_line(record, logger->format);
  // Formatting is done before this lock, so a slow sink holds up only other writes, and lines from
  // two threads may arrive out of time order.
  std::lock_guard lock(logger->write_mutex);
  logger->sink->write(line);
}

Span Span::open(Level level, std::string_view target, std::string name, std::initializer_list<Field> fields) {
  auto data = std::make_shared<Data>();
  data->name = std::move(name);
  // Decided once: a span opened before install() stays out of the lines even after a logger is
  // installed.
  data->enabled = enabled(level, target);
  data->fields.assign(fields.begin(), fields.end());
  return Span(std::move(data));
}

Span Span::current() {
  if (t_entered.empty()) return Span();
  return Span(t_entered.back());
}

void Span::record(std::string_view name, Value value) const {
  if (!data_) return;
  std::lock_guard lock(data_->mutex);
  for (auto& f : data_->fields) {
    if (f.name == name) {
      f.value = std::move(value);
      return;
    }
  }
  data_->fields.push_back(Field{std::string(name), std::move(value)});
}

CarriedSpans CarriedSpans::take() {
  CarriedSpans carried;
  carried.spans_.swap(t_entered);
  return carried;
}

void CarriedSpans::put_back() {
  // Clearing afterwards matters: the moved-from pointers are null, and a second put_back() would
  // push them onto the stack.
  t_entered.insert(t_entered.end(), std::make_move_iterator(spans_.begin()), std::make_move_iterator(spans_.end()));
  spans_.clear();
}

Span::Entered Span::enter() const { return Entered(data_); }

Span::Entered::Entered(std::shared_ptr<Data> data) : data_(std::move(data)) {
  if (data_) t_entered.push_back(data_);
}

Span::Entered::~Entered() {
  if (!data_) return;
  // Normally the innermost; search from the back in case guards end out of order.
  for (auto it = t_entered.rbegin(); it != t_entered.rend(); ++it) {
    if (*it == data_) {
      // A reverse iterator's base() is one element further on: with a, b, c entered and `it` at b,
      // it.base() is c and std::next(it).base() is b.
      t_entered.erase(std::next(it).base());
      return;
    }
  }
}

}  // namespace orvane::log
