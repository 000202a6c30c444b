#pragma once
// Small RAII wrappers over the SQLite C API for this module only. Column reads
// are strict: the storage class must match, integers must fit their width and
// text must be valid UTF-8; a mismatch marks the row failed instead of coercing.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "core/utf8.h"

namespace tovrin::sqlite {

class Statement {
 public:
  // The connection's message on failure.
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
  }

  // Each fails with the connection's message.
  Result<void> bind_i64(int index, int64_t value) { return checked(sqlite3_bind_int64(stmt_, index, value)); }
  Result<void> bind_i32(int index, int32_t value) { return checked(sqlite3_bind_int(stmt_, index, value)); }
  Result<void> bind_flag(int index, bool value) {
    return checked(sqlite3_bind_int(stmt_, index, value ? 1 : 0));
  }
  // With an explicit length, so an embedded NUL is kept.
  Result<void> bind_text(int index, const std::string& value);
  Result<void> bind_text(int index, const std::optional<std::string>& value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  // Runs a bound write to completion; the connection's message on failure.
  Result<void> run() {
    const int rc = step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? Result<void>() : checked(rc);
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<void> checked(int rc) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Reads the current row of a statement column by column; any mismatch clears ok().
class Row {
 public:
  explicit Row(const Statement& statement) : stmt_(statement.get()) {}

  int64_t i64(int column);
  int32_t i32(int column);
  bool flag(int column) { return i32(column) != 0; }
  std::string text(int column);
  std::optional<std::string> optional_text(int column);
  std::optional<int64_t> optional_i64(int column);

  bool ok() const { return ok_; }

 private:
  sqlite3_stmt* stmt_;
  bool ok_ = true;
};

inline std::string errmsg(sqlite3* db) {
  const char* msg = sqlite3_errmsg(db);
  return msg ? msg : "out of memory";
}

}  // namespace tovrin::sqlite
