// What the stores share for running their statements: one statement or one
// transaction on a pooled connection with the library's exceptions turned into
// errors at the edge, bound parameters, and row columns read by name.
// Included only by the stores' sources (it pulls in SQLiteCpp).
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "web/db/pool.h"

namespace orvane::web::db::sql {

// A failure inside one step of an operation: the step's context over the
// cause, with SQLite's extended result code when SQLite failed (0 otherwise).
class StepFailure : public std::runtime_error {
 public:
  StepFailure(std::string_view context, const std::string& cause, int sqlite_code = 0)
      : std::runtime_error(cause), context_(context), sqlite_code_(sqlite_code) {}
  const std::string& context() const { return context_; }
  int sqlite_code() const { return sqlite_code_; }

 private:
  std::string context_;
  int sqlite_code_;
};

// `work()`, with any failure it throws carried out under `context`.
template <class F>
auto step(std::string_view context, F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const StepFailure&) {
    throw;
  } catch (const SQLite::Exception& e) {
    throw StepFailure(context, e.what(), e.getExtendedErrorCode());
  } catch (const std::exception& e) {
    throw StepFailure(context, e.what());
  }
}

// `cause` under `context`. SQLite answers a write to a database it cannot
// find again by its path only with "attempt to write a readonly database",
// which reads as a wrong owner or mode, and a commit the pool refused only
// with "constraint failed"; those cases say what is at the path instead
// (Pool::Lease::explain_moved): that the file is gone when another file or
// none is there, or the system's reason when the path cannot be looked up (a
// folder on it that may not be searched), which passes without a restart.
Error failure(std::string_view context, const char* cause, int sqlite_code, const Pool::Lease& lease);

// `work(db)` on `lease`. An error comes out as `context` over the cause, or
// as the context of the step that failed; no connection at all is a failure
// under `context` too.
template <class F>
auto run_leased(Result<Pool::Lease> lease, std::string_view context, F&& work)
    -> Result<std::invoke_result_t<F, SQLite::Database&>> {
  using T = std::invoke_result_t<F, SQLite::Database&>;
  if (!lease) return fail(std::move(lease).error().context(std::string(context)));
  try {
    if constexpr (std::is_void_v<T>) {
      work(lease->db());
      return {};
    } else {
      return work(lease->db());
    }
  } catch (const StepFailure& e) {
    return fail(failure(e.context(), e.what(), e.sqlite_code(), *lease));
  } catch (const SQLite::Exception& e) {
    return fail(failure(context, e.what(), e.getExtendedErrorCode(), *lease));
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(context)));
  }
}

// `work(db)` that only reads, on a leased connection.
template <class F>
auto run(const Pool& pool, std::string_view context, F&& work) {
  return run_leased(pool.acquire(), context, std::forward<F>(work));
}

// `work(db)` that writes, in its turn among the service's writes
// (Pool::acquire_for_write).
template <class F>
auto write(const Pool& pool, std::string_view context, F&& work) {
  return run_leased(pool.acquire_for_write(), context, std::forward<F>(work));
}

// A BEGIN IMMEDIATE transaction on `db`: writers take the write lock up front,
// so a busy database is waited for (busy timeout) instead of failing midway.
inline SQLite::Transaction begin(SQLite::Database& db) {
  return SQLite::Transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
}

// A byte string bound as a BLOB (a plain text binds as TEXT).
struct Blob {
  std::string_view bytes;
};

void bind_one(SQLite::Statement& st, int index, std::int64_t value);
void bind_one(SQLite::Statement& st, int index, bool value);
void bind_one(SQLite::Statement& st, int index, std::string_view text);
void bind_one(SQLite::Statement& st, int index, const std::optional<std::string>& text);
void bind_one(SQLite::Statement& st, int index, Blob blob);
inline void bind_one(SQLite::Statement& st, int index, const std::string& text) {
  bind_one(st, index, std::string_view(text));
}
inline void bind_one(SQLite::Statement& st, int index, const char* text) {
  bind_one(st, index, std::string_view(text));
}

// Binds `values` to the placeholders 1, 2, ... in order.
template <class... Values>
void bind(SQLite::Statement& st, const Values&... values) {
  int index = 0;
  (bind_one(st, ++index, values), ...);
}

// One writing statement by itself on the pool, in its turn; the number of
// rows it changed.
template <class... Values>
Result<int> execute(const Pool& pool, const char* statement, std::string_view context, const Values&... values) {
  return write(pool, context, [&](SQLite::Database& db) {
    SQLite::Statement st(db, statement);
    bind(st, values...);
    return st.exec();
  });
}

// One statement inside an open transaction, under its own step phrase; the
// number of rows it changed.
template <class... Values>
int execute_step(SQLite::Database& db, const char* statement, std::string_view context, const Values&... values) {
  return step(context, [&] {
    SQLite::Statement st(db, statement);
    bind(st, values...);
    return st.exec();
  });
}

// The first row of one statement inside an open transaction, under its own
// step phrase, read by `read`, or absent.
template <class Read, class... Values>
auto first_row_step(SQLite::Database& db, const char* statement, std::string_view context, Read read,
                    const Values&... values) -> std::optional<std::invoke_result_t<Read, const SQLite::Statement&>> {
  return step(context, [&] {
    SQLite::Statement st(db, statement);
    bind(st, values...);
    std::optional<std::invoke_result_t<Read, const SQLite::Statement&>> found;
    if (st.executeStep()) found = read(st);
    return found;
  });
}

// The first row of one statement by itself on the pool, read by `read`, or absent.
template <class Read, class... Values>
auto first_row(const Pool& pool, const char* statement, std::string_view context, Read read, const Values&... values)
    -> Result<std::optional<std::invoke_result_t<Read, const SQLite::Statement&>>> {
  return run(pool, context,
             [&](SQLite::Database& db) { return first_row_step(db, statement, context, read, values...); });
}

// Columns of the current row by name. A missing column, NULL in a required
// column or a value of another type throws.
std::int64_t get_int(const SQLite::Statement& st, const char* name);
std::optional<std::int64_t> get_optional_int(const SQLite::Statement& st, const char* name);
bool get_bool(const SQLite::Statement& st, const char* name);
std::string get_text(const SQLite::Statement& st, const char* name);
std::optional<std::string> get_optional_text(const SQLite::Statement& st, const char* name);
std::string get_blob(const SQLite::Statement& st, const char* name);
std::optional<std::string> get_optional_blob(const SQLite::Statement& st, const char* name);

}  // namespace orvane::web::db::sql
