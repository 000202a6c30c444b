/*
 * Prepares statements, binds text and reads columns strictly for the store's queries. prepare
 * refuses a missing connection and hands back a Statement that finalizes itself. Each Row reader
 * that meets the wrong storage class, an integer out of range or invalid UTF-8 clears ok_, returns
 * zero or empty and lets the remaining columns be read, so a caller checks ok() once per row. The
 * optional readers turn NULL into nullopt before any strict check.
 */
#include "db/sqlite.h"

#include <limits>

namespace tovrin::sqlite {

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  // A closed Database has no connection; SQLite must never see a null one.
  if (!db) return make_error("the database is closed");
  sqlite3_stmt* stmt = nullptr;
  // The explicit length means the view need not end in a NUL; with no tail pointer, any text after
  // the first statement is ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied first, and only then is a partly built statement freed.
    std::string message = errmsg(db);
    if (stmt) sqlite3_finalize(stmt);
    return make_error(std::move(message));
  }
  // SQLite answers OK with no statement for text that holds only whitespace or comments.
  if (!stmt) return make_error("not an SQL statement");
  return Statement(db, stmt);
}

Result<void> Statement::checked(int rc) const {
  if (rc == SQLITE_OK) return {};
  return make_error(errmsg(db_));
}

Result<void> Statement::bind_text(int index, const std::string& value) {
  // SQLite takes an int length, so longer text is refused before binding.
  if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return checked(SQLITE_TOOBIG);
  // SQLITE_TRANSIENT makes SQLite keep its own copy, so `value` may go away after the call.
  return checked(
      sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

Result<void> Statement::bind_text(int index, const std::optional<std::string>& value) {
  if (!value) return checked(sqlite3_bind_null(stmt_, index));
  return bind_text(index, *value);
}

int64_t Row::i64(int column) {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    ok_ = false;
    return 0;
  }
  return sqlite3_column_int64(stmt_, column);
}

int32_t Row::i32(int column) {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    ok_ = false;
    return 0;
  }
  // Read as 64 bits first so a stored 3000000000 is caught as too large for int32 instead of being
  // cut down.
  int64_t v = sqlite3_column_int64(stmt_, column);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    ok_ = false;
    return 0;
  }
  return static_cast<int32_t>(v);
}

std::string Row::text(int column) {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) {
    ok_ = false;
    return {};
  }
  const unsigned char* data = sqlite3_column_text(stmt_, column);
  int bytes = sqlite3_column_bytes(stmt_, column);
  // A null pointer with zero bytes is an empty text, not a failure.
  if (!data && bytes > 0) {  // out of memory while converting
    ok_ = false;
    return {};
  }
  std::string value =
      data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(bytes)) : std::string();
  if (!valid_utf8(value)) {
    ok_ = false;
    return {};
  }
  return value;
}

std::optional<std::string> Row::optional_text(int column) {
  // NULL is answered before text() runs, so it does not fail the row; any other non-text class
  // still does.
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

std::optional<int64_t> Row::optional_i64(int column) {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return i64(column);
}

}  // namespace tovrin::sqlite
