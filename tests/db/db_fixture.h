/*
 * DbTest opens a Database in a TempDir before each test and has helpers that insert a game,
 * companion or link and return the stored row, or an empty one after recording the failure. RawDb
 * reads and writes the same data.db outside the Database API. FixedClock returns whatever time it
 * was last set to, and ScopedTimeZone restores the previous TZ when it ends. The PrintTo overloads
 * let gtest show GameStats and ChartDay values in failure messages.
 */
#pragma once
// Shared pieces of the database tests: a temp data folder, a raw second
// connection to plant rows the program itself would never write, a fixed
// clock and a scoped time zone.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "db/database.h"
#include "support/temp_dir.h"

namespace tovrin {

// Declared in namespace tovrin so gtest finds them by argument-dependent lookup when printing
// these structs.
inline void PrintTo(const GameStats& s, std::ostream* os) {
  *os << "{total_hours " << s.total_hours << ", this_week_hours " << s.this_week_hours << ", total_sessions "
      << s.total_sessions << ", avg_session_mins " << s.avg_session_mins << "}";
}
inline void PrintTo(const ChartDay& d, std::ostream* os) { *os << "{" << d.date << ", " << d.hours << "}"; }

}  // namespace tovrin

namespace tovrin::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(int64_t ms = 0) : ms_(ms) {}
  int64_t now_unix_ms() const override { return ms_; }
  void set_ms(int64_t ms) { ms_ = ms; }
  // "YYYY-MM-DD HH:MM:SS" read as UTC.
  void set_utc(const std::string& text) { ms_ = utc_ms(text); }

  // strptime fills the fields and timegm reads them as UTC whatever TZ says, so "1970-01-02
  // 00:00:00" gives 86400000; text not in that form throws.
  static int64_t utc_ms(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) throw std::runtime_error("bad time " + text);
    return static_cast<int64_t>(timegm(&tm)) * 1000;
  }

 private:
  int64_t ms_;
};

// Sets TZ for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // Keeps the old value only if TZ was set, so the destructor can tell unsetting apart from
    // restoring.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ so local-time calls see the change at once.
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Reread again so later tests see the restored zone.
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// A second connection to the same file, for planting and inspecting rows.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file) {
    // READWRITE without CREATE: the file must already exist, as made by Database::open.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + file.string());
    }
    // Waits up to 5 seconds on locks held by the Database's connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // SQLite may leave err null, hence the placeholder.
      std::string message = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(sql + ": " + message);
    }
  }

  // Every row of a query, columns as text (NULL as "NULL").
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
          row.push_back("NULL");
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
          // column_text is called before column_bytes so the count is for the text form, and the
          // length is used so text with nul bytes comes through whole.
          row.emplace_back(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        }
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Creates or opens a file and runs a batch on it, as another program would.
  static void exec_file(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // Unlike the constructor, sqlite3_open creates the file when it does not exist.
    sqlite3_open(file.c_str(), &db);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(message);
  }

  std::string scalar(const std::string& sql) {
    auto r = rows(sql);
    // Empty string when the query gives no row or no column.
    return r.empty() || r[0].empty() ? "" : r[0][0];
  }

 private:
  sqlite3* db_ = nullptr;
};

// A database in a fresh temp folder.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(dir_.path());
    ASSERT_TRUE(opened) << opened.error();
    // db() dereferences this, so it is only usable after SetUp has opened the database.
    db_.emplace(std::move(opened).value());
  }

  std::filesystem::path file() const { return dir_.path() / "data.db"; }
  Database& db() { return *db_; }

  Game add_game(const std::string& name) {
    NewGame g;
    g.name = name;
    g.exe_name = name + ".exe";
    auto r = db().add_game(g);
    EXPECT_TRUE(r) << r.error();
    // On failure the EXPECT records the error and a default-constructed Game lets the test carry
    // on.
    return r ? *r : Game{};
  }
  Companion add_companion(const std::string& name) {
    NewCompanion c;
    c.name = name;
    c.exe_path = "/opt/" + name;
    auto r = db().add_companion(c);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Companion{};
  }
  GameCompanion link(int64_t game_id, int64_t companion_id) {
    NewGameCompanion l;
    l.game_id = game_id;
    l.companion_id = companion_id;
    auto r = db().add_game_companion(l);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : GameCompanion{};
  }

  TempDir dir_;
  std::optional<Database> db_;
};

}  // namespace tovrin::testing
