/*
 * Converts between C++ values and SQLite's bound parameters and columns, and turns a failed
 * statement into the error a store returns. The bind_one overloads fill placeholders before a
 * statement runs. The get functions read the current row through one strict type check, whose
 * exceptions run_leased or step catches and passes on to the error path.
 */
#include "web/db/sql.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace orvane::web::db::sql {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

// The column, checked to hold `type` (or NULL when `nullable`).
SQLite::Column typed(const SQLite::Statement& st, const char* name, int type, bool nullable) {
  // A name the statement does not return throws here, before any type is compared.
  SQLite::Column column = st.getColumn(name);
  int found = column.getType();
  if (found == SQLite::Null && nullable) return column;
  // SQLite would convert silently, for example reading the text "abc" as the integer 0, so a value
  // of another storage type is refused instead.
  if (found != type)
    throw std::runtime_error(fmt::format("error decoding column \"{}\": expected {}, found {}", name, type_name(type),
                                         type_name(found)));
  return column;
}

// Copies by length, so bytes after an embedded NUL survive. SQLite may return a null pointer for a
// zero-length value, hence the size check before the pointer is used.
std::string bytes_of(const SQLite::Column& column) {
  const void* data = column.getBlob();
  int size = column.getBytes();
  return size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

// The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517
// (0x205), which masks to 5, SQLITE_BUSY. Every kind of busy therefore carries the Busy detail
// that is_busy looks for.
Error failure(std::string_view context, const char* cause, int sqlite_code, const Pool::Lease& lease) {
  // The lock stayed held past the wait: nothing was done, and the request
  // may come back.
  Error error = (sqlite_code & 0xff) == SQLITE_BUSY ? Error::with_detail(cause, Busy{}) : Error(cause);
  // Compared as full extended codes, so an ordinary constraint failure or a plain read-only error
  // keeps SQLite's own message.
  if (sqlite_code == SQLITE_READONLY_DBMOVED || sqlite_code == SQLITE_CONSTRAINT_COMMITHOOK)
    error = lease.explain_moved(std::move(error));
  return std::move(error).context(std::string(context));
}

void bind_one(SQLite::Statement& st, int index, std::int64_t value) { st.bind(index, static_cast<int64_t>(value)); }
void bind_one(SQLite::Statement& st, int index, bool value) { st.bind(index, static_cast<int32_t>(value ? 1 : 0)); }
void bind_one(SQLite::Statement& st, int index, std::string_view text) {
  st.bind(index, std::string(text));
}
void bind_one(SQLite::Statement& st, int index, const std::optional<std::string>& text) {
  if (text)
    st.bind(index, *text);
  else
    st.bind(index);
}
void bind_one(SQLite::Statement& st, int index, Blob blob) {
  // An empty BLOB is still a BLOB, not NULL.
  static const char empty = 0;
  // SQLite binds NULL when given a null pointer, which an empty view may hold, so the address of a
  // static byte stands in with length 0.
  st.bind(index, blob.bytes.empty() ? &empty : blob.bytes.data(), static_cast<int>(blob.bytes.size()));
}

std::int64_t get_int(const SQLite::Statement& st, const char* name) {
  return typed(st, name, SQLite::INTEGER, false).getInt64();
}
std::optional<std::int64_t> get_optional_int(const SQLite::Statement& st, const char* name) {
  auto column = typed(st, name, SQLite::INTEGER, true);
  // Tested before the conversion, because SQLite reads a NULL as the integer 0.
  if (column.isNull()) return std::nullopt;
  return column.getInt64();
}
bool get_bool(const SQLite::Statement& st, const char* name) { return get_int(st, name) != 0; }
std::string get_text(const SQLite::Statement& st, const char* name) {
  return bytes_of(typed(st, name, SQLite::TEXT, false));
}
std::optional<std::string> get_optional_text(const SQLite::Statement& st, const char* name) {
  auto column = typed(st, name, SQLite::TEXT, true);
  // Only NULL becomes absent; an empty text comes back as an empty string.
  if (column.isNull()) return std::nullopt;
  return bytes_of(column);
}
std::string get_blob(const SQLite::Statement& st, const char* name) {
  return bytes_of(typed(st, name, SQLite::BLOB, false));
}
std::optional<std::string> get_optional_blob(const SQLite::Statement& st, const char* name) {
  auto column = typed(st, name, SQLite::BLOB, true);
  if (column.isNull()) return std::nullopt;
  return bytes_of(column);
}

}  // namespace orvane::web::db::sql
