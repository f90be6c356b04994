// Structured logging: events with a level, a target, a message and named
// fields, written inside the spans entered on the current thread.
//
//   log::debug("orvane_client::client", "retrying GET", {{"url", url}, {"attempt", 1}});
//
//   log::Span span = log::Span::open(log::Level::Info, "orvane_mcp::server", "tool",
//                                    {{"name", tool}, {"user", {}}});
//   auto entered = span.enter();
//   log::Span::current().record("user", "single");
//
// Start-up installs the process-wide logger once with install(); until then
// every event is dropped. Tests capture output with ScopedLogger and MemorySink.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_filter.h"
#include "base/log_format.h"
#include "base/log_record.h"

namespace orvane::log {

// Receives finished lines (without the line end). Calls are serialised.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view line) = 0;
};

// Standard error, one write per line.
std::shared_ptr<Sink> stderr_sink();

// Keeps every line in memory; safe to read while others log.
class MemorySink : public Sink {
 public:
  void write(std::string_view line) override;
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Installs the process-wide logger. Returns false, changing nothing, when one
// is installed already.
bool install(Filter filter, Format format, std::shared_ptr<Sink> sink);

// Replaces the process-wide logger while it lives and puts the previous one
// (or none) back afterwards. Meant for tests.
class ScopedLogger {
 public:
  ScopedLogger(Filter filter, Format format, std::shared_ptr<Sink> sink);
  ~ScopedLogger();
  ScopedLogger(const ScopedLogger&) = delete;
  ScopedLogger& operator=(const ScopedLogger&) = delete;

 private:
  std::shared_ptr<const void> previous_;
};

// True when an event of `level` for `target` would be written; lets callers
// skip building costly fields.
bool enabled(Level level, std::string_view target);

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Trace, target, message, fields);
}

// A named span. Copies share one span; fields may be recorded at any time,
// from any thread. Whether a span is written is decided by the filter when it
// opens; a span that is not written still takes part in current() and record().
class Span {
 public:
  class Entered;

  // No span: entering and recording do nothing.
  Span() = default;

  // A field given a default-constructed Value is declared and left empty until recorded.
  static Span open(Level level, std::string_view target, std::string name, std::initializer_list<Field> fields = {});

  // The innermost span entered on this thread, or no span.
  static Span current();

  // Sets the field, replacing an earlier value of the same name.
  void record(std::string_view name, Value value) const;

  // Makes this the current span of this thread until the guard ends. Asynchronous
  // code enters its span again each time its work resumes on a thread.
  [[nodiscard]] Entered enter() const;

  bool is_none() const { return !data_; }

  struct Data;

 private:
  explicit Span(std::shared_ptr<Data> data) : data_(std::move(data)) {}
  std::shared_ptr<Data> data_;
};

class Span::Entered {
 public:
  ~Entered();
  Entered(Entered&& other) noexcept : data_(std::move(other.data_)) {}
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;
  Entered& operator=(Entered&&) = delete;

 private:
  friend class Span;
  explicit Entered(std::shared_ptr<Data> data);
  std::shared_ptr<Data> data_;
};

// The spans entered on this thread, carried across a suspension: a
// coroutine that suspends takes its spans off the thread, so other work run
// there meanwhile does not log inside them, and puts them back on the thread
// it resumes on.
class CarriedSpans {
 public:
  // Leaves this thread with no span entered.
  static CarriedSpans take();
  // Enters the taken spans again on this thread, innermost last.
  void put_back();

 private:
  std::vector<std::shared_ptr<Span::Data>> spans_;
};

}  // namespace orvane::log
