#include "web/db/sql.h"

#include <sqlite3.h>

#include <cerrno>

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
  SQLite::Column column = st.getColumn(name);
  int found = column.getType();
  if (found == SQLite::Null && nullable) return column;
  if (found != type)
    throw std::runtime_error(fmt::format("error decoding column \"{}\": expected {}, found {}", name, type_name(type),
                                         type_name(found)));
  return column;
}

std::string bytes_of(const SQLite::Column& column) {
  const void* data = column.getBlob();
  int size = column.getBytes();
  return size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

// Why SQLite could not find the database file again by its path.
std::string moved_reason(const Pool::Lease& lease) {
  const std::string& name = lease.db().getFilename();
  auto now = identify_file(sqlite3_db_filename(lease.db().getHandle(), "main"));
  const bool none = !now && (now.error() == ENOENT || now.error() == ENOTDIR);
  const bool other = now && lease.opened_file() && *now != *lease.opened_file();
  if (none || other)
    return fmt::format(
        "the SQLite database {} is gone: it was deleted or replaced while the service runs, so nothing can be "
        "saved; put the file back (restore it from a backup) and restart the service",
        name);
  if (!now)
    return fmt::format(
        "the SQLite database {} cannot be reached by its path: {}; nothing can be saved until it can, and the "
        "service goes on by itself once it reaches the file",
        name, errno_text(now.error()));
  // The file is back by now (or its identity at opening is unknown).
  return fmt::format(
      "the SQLite database {} could not be reached by its path for a while; the service goes on by itself once it "
      "reaches the file",
      name);
}

}  // namespace

Error failure(std::string_view context, const char* cause, int sqlite_code, const Pool::Lease& lease) {
  Error error(cause);
  if (sqlite_code == SQLITE_READONLY_DBMOVED) error = std::move(error).context(moved_reason(lease));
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
  st.bind(index, blob.bytes.empty() ? &empty : blob.bytes.data(), static_cast<int>(blob.bytes.size()));
}

std::int64_t get_int(const SQLite::Statement& st, const char* name) {
  return typed(st, name, SQLite::INTEGER, false).getInt64();
}
std::optional<std::int64_t> get_optional_int(const SQLite::Statement& st, const char* name) {
  auto column = typed(st, name, SQLite::INTEGER, true);
  if (column.isNull()) return std::nullopt;
  return column.getInt64();
}
bool get_bool(const SQLite::Statement& st, const char* name) { return get_int(st, name) != 0; }
std::string get_text(const SQLite::Statement& st, const char* name) {
  return bytes_of(typed(st, name, SQLite::TEXT, false));
}
std::optional<std::string> get_optional_text(const SQLite::Statement& st, const char* name) {
  auto column = typed(st, name, SQLite::TEXT, true);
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
