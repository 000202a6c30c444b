#include "db/database.h"

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <system_error>
#include <utility>

#include "core/data_dir.h"
#include "db/sqlite.h"

namespace tovrin {
namespace {

using sqlite::Row;
using sqlite::Statement;

constexpr const char* kSchemaSql =
    "CREATE TABLE IF NOT EXISTS games (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "exe_name TEXT NOT NULL, exe_path TEXT, icon TEXT DEFAULT '\xF0\x9F\x8E\xAE', "
    "color TEXT DEFAULT '#e63946', detect_method TEXT DEFAULT 'process', "
    "poll_interval INTEGER DEFAULT 3, auto_launch INTEGER DEFAULT 1, "
    "quick_launch INTEGER DEFAULT 0, sort_order INTEGER DEFAULT 0, "
    "created_at TEXT DEFAULT (datetime('now')), updated_at TEXT DEFAULT (datetime('now')));\n"
    "CREATE TABLE IF NOT EXISTS companions (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, exe_path TEXT NOT NULL, icon TEXT DEFAULT '\xF0\x9F\x93\xA6', "
    "args TEXT DEFAULT '', working_dir TEXT DEFAULT '', "
    "created_at TEXT DEFAULT (datetime('now')));\n"
    "CREATE TABLE IF NOT EXISTS game_companions (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "game_id INTEGER NOT NULL REFERENCES games(id) ON DELETE CASCADE, "
    "companion_id INTEGER NOT NULL REFERENCES companions(id) ON DELETE CASCADE, "
    "launch_delay INTEGER DEFAULT 0, auto_close INTEGER DEFAULT 1, enabled INTEGER DEFAULT 1, "
    "sort_order INTEGER DEFAULT 0, UNIQUE(game_id, companion_id));\n"
    "CREATE TABLE IF NOT EXISTS sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "game_id INTEGER NOT NULL REFERENCES games(id) ON DELETE CASCADE, "
    "started_at TEXT NOT NULL, ended_at TEXT, duration_secs INTEGER, "
    "companions_launched INTEGER DEFAULT 0, notes TEXT DEFAULT '');\n"
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

constexpr std::pair<const char*, const char*> kDefaultSettings[] = {
    {"start_minimized", "true"},        {"start_with_windows", "false"},
    {"theme", "dark"},                  {"font_size", "medium"},
    {"compact_mode", "false"},          {"global_poll_interval", "3"},
    {"notifications", "true"},          {"notifications_enabled", "true"},
    {"close_to_tray", "true"},          {"auto_check_updates", "true"},
    {"last_update_check", ""},          {"update_snoozed_until", ""},
    {"onboarding_completed", "false"},
};

constexpr const char* kGameColumns =
    "SELECT id, name, exe_name, exe_path, icon, color, detect_method, poll_interval, "
    "auto_launch, quick_launch, sort_order FROM games ";
constexpr const char* kCompanionColumns =
    "SELECT id, name, exe_path, icon, args, working_dir FROM companions ";
constexpr const char* kLinkColumns =
    "SELECT gc.id, gc.game_id, gc.companion_id, gc.launch_delay, "
    "gc.auto_close, gc.enabled, gc.sort_order, "
    "c.id, c.name, c.exe_path, c.icon, c.args, c.working_dir "
    "FROM game_companions gc JOIN companions c ON c.id = gc.companion_id ";
constexpr const char* kSessionColumns =
    "SELECT id, game_id, started_at, ended_at, duration_secs, companions_launched\n"
    "FROM sessions ";

std::optional<Game> map_game_row(const Statement& stmt) {
  Row row(stmt);
  Game g;
  g.id = row.i64(0);
  g.name = row.text(1);
  g.exe_name = row.text(2);
  g.exe_path = row.optional_text(3);
  g.icon = row.text(4);
  g.color = row.text(5);
  g.detect_method = row.text(6);
  g.poll_interval = row.i32(7);
  g.auto_launch = row.flag(8);
  g.quick_launch = row.flag(9);
  g.sort_order = row.i32(10);
  if (!row.ok()) return std::nullopt;
  return g;
}

Companion read_companion(Row& row, int first) {
  Companion c;
  c.id = row.i64(first);
  c.name = row.text(first + 1);
  c.exe_path = row.text(first + 2);
  c.icon = row.text(first + 3);
  c.args = row.text(first + 4);
  c.working_dir = row.text(first + 5);
  return c;
}

std::optional<Companion> map_companion_row(const Statement& stmt) {
  Row row(stmt);
  Companion c = read_companion(row, 0);
  if (!row.ok()) return std::nullopt;
  return c;
}

std::optional<GameCompanion> map_game_companion_row(const Statement& stmt) {
  Row row(stmt);
  GameCompanion l;
  l.id = row.i64(0);
  l.game_id = row.i64(1);
  l.companion_id = row.i64(2);
  l.launch_delay = row.i32(3);
  l.auto_close = row.flag(4);
  l.enabled = row.flag(5);
  l.sort_order = row.i32(6);
  l.companion = read_companion(row, 7);
  if (!row.ok()) return std::nullopt;
  return l;
}

std::optional<Session> map_session_row(const Statement& stmt) {
  Row row(stmt);
  Session s;
  s.id = row.i64(0);
  s.game_id = row.i64(1);
  s.started_at = row.text(2);
  s.ended_at = row.optional_text(3);
  s.duration_secs = row.optional_i64(4);
  s.companions_launched = row.i32(5);
  if (!row.ok()) return std::nullopt;
  return s;
}

// The list rules: unreadable rows are left out, a failing step ends the list.
template <typename T, typename Map>
std::vector<T> collect_rows(Statement& stmt, Map map) {
  std::vector<T> rows;
  while (stmt.step() == SQLITE_ROW) {
    if (auto record = map(stmt)) rows.push_back(std::move(*record));
  }
  stmt.reset();
  return rows;
}

// The lookup rules: only the first row counts; every failure is absent.
template <typename Map>
auto read_first(Statement& stmt, Map map) -> decltype(map(stmt)) {
  if (stmt.step() != SQLITE_ROW) return std::nullopt;
  return map(stmt);
}

Result<void> exec(sqlite3* db, const char* sql) {
  char* raw = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &raw);
  if (rc == SQLITE_OK) return {};
  std::string message = raw ? raw : sqlite::errmsg(db);
  sqlite3_free(raw);
  return make_error(std::move(message));
}

Result<void> seed_default_settings(sqlite3* db) {
  auto stmt = Statement::prepare(db, "INSERT OR IGNORE INTO settings (key, value) VALUES (?1, ?2)");
  if (!stmt) return make_error(stmt.error());
  for (const auto& [key, value] : kDefaultSettings) {
    if (stmt->bind_text(1, std::string(key)) != SQLITE_OK ||
        stmt->bind_text(2, std::string(value)) != SQLITE_OK || stmt->step() != SQLITE_DONE) {
      return make_error(sqlite::errmsg(db));
    }
    stmt->reset();
  }
  return {};
}

// Runs a bound write statement to completion.
Result<void> run(sqlite3* db, Statement& stmt) {
  int rc = stmt.step();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return make_error(sqlite::errmsg(db));
  return {};
}

std::optional<std::chrono::year_month_day> days_before(std::chrono::year_month_day today, int n) {
  std::chrono::year_month_day day{std::chrono::sys_days{today} - std::chrono::days{n}};
  if (!day.ok() || day.year() < std::chrono::year{0} || day.year() > std::chrono::year{9999}) {
    return std::nullopt;
  }
  return day;
}

}  // namespace

#define TOVRIN_BIND(expr)                                           \
  do {                                                              \
    if ((expr) != SQLITE_OK) return make_error(sqlite::errmsg(db_)); \
  } while (0)

Result<Database> Database::open() {
  auto dir = data_dir();
  if (!dir) return make_error(dir.error());
  return open(*dir);
}

Result<Database> Database::open(const std::filesystem::path& data_folder) {
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  if (ec) return make_error("Could not create app data directory: " + ec.message());

  // An absolute path keeps a folder name from ever reading as a "file:" URI.
  std::filesystem::path file = std::filesystem::absolute(data_folder / kDatabaseFileName, ec);
  if (ec) file = data_folder / kDatabaseFileName;

  sqlite3* handle = nullptr;
  constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                        SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = handle ? sqlite::errmsg(handle) : "out of memory";
    sqlite3_close_v2(handle);
    return make_error(std::move(message));
  }
  Database db(handle);  // closes the connection on every failure below
  sqlite3_busy_timeout(handle, 5000);

  if (auto r = exec(handle, "PRAGMA journal_mode=WAL;"); !r) return make_error(r.error());
  if (auto r = exec(handle, "PRAGMA foreign_keys=ON;"); !r) return make_error(r.error());
  // One transaction for the tables and the defaults: a first start then
  // syncs the file once instead of once per statement.
  if (auto r = exec(handle, "BEGIN IMMEDIATE;"); !r) return make_error(r.error());
  auto created = exec(handle, kSchemaSql);
  if (created) created = seed_default_settings(handle);
  if (created) created = exec(handle, "COMMIT;");
  if (!created) {
    (void)exec(handle, "ROLLBACK;");
    return make_error(created.error());
  }
  return db;
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

// ---- settings

Result<Settings> Database::get_settings() {
  auto stmt = Statement::prepare(db_, "SELECT key, value FROM settings");
  if (!stmt) return make_error(stmt.error());
  Settings settings;
  while (stmt->step() == SQLITE_ROW) {
    Row row(*stmt);
    std::string key = row.text(0);
    std::string value = row.text(1);
    if (row.ok()) settings[std::move(key)] = std::move(value);
  }
  return settings;
}

Result<bool> Database::set_setting(const std::string& key, const std::string& value) {
  auto stmt = Statement::prepare(db_,
                                 "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_text(1, key));
  TOVRIN_BIND(stmt->bind_text(2, value));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  return sqlite3_changes(db_) > 0;
}

// ---- games

Result<std::vector<Game>> Database::get_games() {
  auto stmt = Statement::prepare(db_, std::string(kGameColumns) + "ORDER BY sort_order ASC, id ASC");
  if (!stmt) return make_error(stmt.error());
  return collect_rows<Game>(*stmt, map_game_row);
}

std::optional<Game> Database::get_game(int64_t id) {
  auto stmt = Statement::prepare(db_, std::string(kGameColumns) + "WHERE id = ?1");
  if (!stmt || stmt->bind_i64(1, id) != SQLITE_OK) return std::nullopt;
  return read_first(*stmt, map_game_row);
}

Result<Game> Database::add_game(const NewGame& game) {
  auto stmt = Statement::prepare(
      db_,
      "INSERT INTO games (name, exe_name, exe_path, icon, color, detect_method, poll_interval, "
      "auto_launch, quick_launch) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_text(1, game.name));
  TOVRIN_BIND(stmt->bind_text(2, game.exe_name));
  TOVRIN_BIND(stmt->bind_text(3, game.exe_path));
  TOVRIN_BIND(stmt->bind_text(4, game.icon.value_or("\xF0\x9F\x8E\xAE")));
  TOVRIN_BIND(stmt->bind_text(5, game.color.value_or("#e63946")));
  TOVRIN_BIND(stmt->bind_text(6, game.detect_method.value_or("process")));
  TOVRIN_BIND(stmt->bind_i32(7, game.poll_interval.value_or(3)));
  TOVRIN_BIND(stmt->bind_flag(8, game.auto_launch.value_or(true)));
  TOVRIN_BIND(stmt->bind_flag(9, game.quick_launch.value_or(false)));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  if (auto stored = get_game(sqlite3_last_insert_rowid(db_))) return std::move(*stored);
  return make_error("Inserted game not found");
}

Result<Game> Database::update_game(const Game& game) {
  auto stmt = Statement::prepare(
      db_,
      "UPDATE games SET name = ?1, exe_name = ?2, exe_path = ?3, icon = ?4, color = ?5, "
      "detect_method = ?6, poll_interval = ?7, auto_launch = ?8, quick_launch = ?9, "
      "sort_order = ?10, updated_at = datetime('now') WHERE id = ?11");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_text(1, game.name));
  TOVRIN_BIND(stmt->bind_text(2, game.exe_name));
  TOVRIN_BIND(stmt->bind_text(3, game.exe_path));
  TOVRIN_BIND(stmt->bind_text(4, game.icon));
  TOVRIN_BIND(stmt->bind_text(5, game.color));
  TOVRIN_BIND(stmt->bind_text(6, game.detect_method));
  TOVRIN_BIND(stmt->bind_i32(7, game.poll_interval));
  TOVRIN_BIND(stmt->bind_flag(8, game.auto_launch));
  TOVRIN_BIND(stmt->bind_flag(9, game.quick_launch));
  TOVRIN_BIND(stmt->bind_i32(10, game.sort_order));
  TOVRIN_BIND(stmt->bind_i64(11, game.id));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  if (auto stored = get_game(game.id)) return std::move(*stored);
  return make_error("Updated game not found");
}

namespace {
Result<bool> delete_by_id(sqlite3* db, const char* sql, int64_t id) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return make_error(stmt.error());
  if (stmt->bind_i64(1, id) != SQLITE_OK) return make_error(sqlite::errmsg(db));
  if (auto r = run(db, *stmt); !r) return make_error(r.error());
  return sqlite3_changes(db) > 0;
}
}  // namespace

Result<bool> Database::delete_game(int64_t id) {
  return delete_by_id(db_, "DELETE FROM games WHERE id = ?1", id);
}

Result<bool> Database::reorder_games(const std::vector<int64_t>& ids) {
  auto stmt = Statement::prepare(
      db_, "UPDATE games SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2");
  if (!stmt) return make_error(stmt.error());
  int32_t position = 0;
  for (int64_t id : ids) {
    TOVRIN_BIND(stmt->bind_i32(1, position));
    TOVRIN_BIND(stmt->bind_i64(2, id));
    if (auto r = run(db_, *stmt); !r) return make_error(r.error());
    stmt->reset();
    position = static_cast<int32_t>(static_cast<uint32_t>(position) + 1u);
  }
  return true;
}

// ---- companions

Result<std::vector<Companion>> Database::get_companions() {
  auto stmt = Statement::prepare(db_, std::string(kCompanionColumns) + "ORDER BY id ASC");
  if (!stmt) return make_error(stmt.error());
  return collect_rows<Companion>(*stmt, map_companion_row);
}

std::optional<Companion> Database::get_companion(int64_t id) {
  auto stmt = Statement::prepare(db_, std::string(kCompanionColumns) + "WHERE id = ?1");
  if (!stmt || stmt->bind_i64(1, id) != SQLITE_OK) return std::nullopt;
  return read_first(*stmt, map_companion_row);
}

Result<Companion> Database::add_companion(const NewCompanion& companion) {
  auto stmt = Statement::prepare(
      db_,
      "INSERT INTO companions (name, exe_path, icon, args, working_dir) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_text(1, companion.name));
  TOVRIN_BIND(stmt->bind_text(2, companion.exe_path));
  TOVRIN_BIND(stmt->bind_text(3, companion.icon.value_or("\xF0\x9F\x93\xA6")));
  TOVRIN_BIND(stmt->bind_text(4, companion.args.value_or("")));
  TOVRIN_BIND(stmt->bind_text(5, companion.working_dir.value_or("")));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  if (auto stored = get_companion(sqlite3_last_insert_rowid(db_))) return std::move(*stored);
  return make_error("Inserted companion not found");
}

Result<Companion> Database::update_companion(const Companion& companion) {
  auto stmt = Statement::prepare(
      db_,
      "UPDATE companions SET name = ?1, exe_path = ?2, icon = ?3, "
      "args = ?4, working_dir = ?5 WHERE id = ?6");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_text(1, companion.name));
  TOVRIN_BIND(stmt->bind_text(2, companion.exe_path));
  TOVRIN_BIND(stmt->bind_text(3, companion.icon));
  TOVRIN_BIND(stmt->bind_text(4, companion.args));
  TOVRIN_BIND(stmt->bind_text(5, companion.working_dir));
  TOVRIN_BIND(stmt->bind_i64(6, companion.id));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  if (auto stored = get_companion(companion.id)) return std::move(*stored);
  return make_error("Updated companion not found");
}

Result<bool> Database::delete_companion(int64_t id) {
  return delete_by_id(db_, "DELETE FROM companions WHERE id = ?1", id);
}

// ---- game-companion links

Result<std::vector<GameCompanion>> Database::get_game_companions(int64_t game_id) {
  auto stmt = Statement::prepare(
      db_, std::string(kLinkColumns) + "WHERE gc.game_id = ?1 ORDER BY gc.sort_order ASC, gc.id ASC");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_i64(1, game_id));
  return collect_rows<GameCompanion>(*stmt, map_game_companion_row);
}

std::optional<GameCompanion> Database::get_game_companion(int64_t id) {
  auto stmt = Statement::prepare(db_, std::string(kLinkColumns) + "WHERE gc.id = ?1");
  if (!stmt || stmt->bind_i64(1, id) != SQLITE_OK) return std::nullopt;
  return read_first(*stmt, map_game_companion_row);
}

Result<GameCompanion> Database::add_game_companion(const NewGameCompanion& link) {
  auto stmt = Statement::prepare(
      db_,
      "INSERT INTO game_companions (game_id, companion_id, launch_delay, auto_close, enabled) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_i64(1, link.game_id));
  TOVRIN_BIND(stmt->bind_i64(2, link.companion_id));
  TOVRIN_BIND(stmt->bind_i32(3, link.launch_delay.value_or(0)));
  TOVRIN_BIND(stmt->bind_flag(4, link.auto_close.value_or(true)));
  TOVRIN_BIND(stmt->bind_flag(5, link.enabled.value_or(true)));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  if (auto stored = get_game_companion(sqlite3_last_insert_rowid(db_))) return std::move(*stored);
  return make_error("Inserted game_companion not found");
}

Result<GameCompanion> Database::update_game_companion(const UpdateGameCompanion& link) {
  auto stmt = Statement::prepare(
      db_,
      "UPDATE game_companions SET launch_delay = ?1, auto_close = ?2, "
      "enabled = ?3, sort_order = ?4 WHERE id = ?5");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_i32(1, link.launch_delay));
  TOVRIN_BIND(stmt->bind_flag(2, link.auto_close));
  TOVRIN_BIND(stmt->bind_flag(3, link.enabled));
  TOVRIN_BIND(stmt->bind_i32(4, link.sort_order));
  TOVRIN_BIND(stmt->bind_i64(5, link.id));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  if (auto stored = get_game_companion(link.id)) return std::move(*stored);
  return make_error("Updated game_companion not found");
}

Result<bool> Database::remove_game_companion(int64_t id) {
  return delete_by_id(db_, "DELETE FROM game_companions WHERE id = ?1", id);
}

Result<bool> Database::reorder_game_companions(int64_t game_id, const std::vector<int64_t>& ids) {
  auto stmt = Statement::prepare(
      db_, "UPDATE game_companions SET sort_order = ?1 WHERE id = ?2 AND game_id = ?3");
  if (!stmt) return make_error(stmt.error());
  int32_t position = 0;
  for (int64_t id : ids) {
    TOVRIN_BIND(stmt->bind_i32(1, position));
    TOVRIN_BIND(stmt->bind_i64(2, id));
    TOVRIN_BIND(stmt->bind_i64(3, game_id));
    if (auto r = run(db_, *stmt); !r) return make_error(r.error());
    stmt->reset();
    position = static_cast<int32_t>(static_cast<uint32_t>(position) + 1u);
  }
  return true;
}

// ---- sessions

Result<Session> Database::insert_session(int64_t game_id, const Clock& clock) {
  const std::string now = clock.utc_timestamp();
  auto stmt = Statement::prepare(db_, "INSERT INTO sessions (game_id, started_at) VALUES (?1, ?2)");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_i64(1, game_id));
  TOVRIN_BIND(stmt->bind_text(2, now));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  if (auto stored = get_session(sqlite3_last_insert_rowid(db_))) return std::move(*stored);
  return make_error("Inserted session not found");
}

Result<Session> Database::close_session(int64_t session_id, const Clock& clock) {
  const std::string now = clock.utc_timestamp();
  // Rounded: the product of two julian days lands just below whole seconds
  // about half the time, and a plain CAST would drop a second.
  auto stmt = Statement::prepare(
      db_,
      "UPDATE sessions SET ended_at = ?1, "
      "duration_secs = CAST(ROUND((julianday(?1) - julianday(started_at)) * 86400) AS INTEGER) "
      "WHERE id = ?2");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_text(1, now));
  TOVRIN_BIND(stmt->bind_i64(2, session_id));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  if (auto stored = get_session(session_id)) return std::move(*stored);
  return make_error("Ended session not found");
}

Result<bool> Database::set_companions_launched(int64_t session_id, int32_t count) {
  auto stmt = Statement::prepare(db_, "UPDATE sessions SET companions_launched = ?1 WHERE id = ?2");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_i32(1, count));
  TOVRIN_BIND(stmt->bind_i64(2, session_id));
  if (auto r = run(db_, *stmt); !r) return make_error(r.error());
  return sqlite3_changes(db_) > 0;
}

std::optional<Session> Database::get_session(int64_t session_id) {
  auto stmt = Statement::prepare(db_, std::string(kSessionColumns) + "WHERE id = ?1");
  if (!stmt || stmt->bind_i64(1, session_id) != SQLITE_OK) return std::nullopt;
  return read_first(*stmt, map_session_row);
}

Result<std::vector<Session>> Database::get_sessions(int64_t game_id, int64_t limit) {
  auto stmt = Statement::prepare(
      db_, std::string(kSessionColumns) + "WHERE game_id = ?1\nORDER BY started_at DESC LIMIT ?2");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_i64(1, game_id));
  TOVRIN_BIND(stmt->bind_i64(2, limit));
  return collect_rows<Session>(*stmt, map_session_row);
}

// ---- statistics

GameStats Database::get_stats(int64_t game_id, const Clock& clock) {
  int64_t total = 0;
  int64_t count = 0;
  if (auto q1 = Statement::prepare(
          db_,
          "SELECT COALESCE(SUM(duration_secs), 0), COUNT(*)\n"
          "FROM sessions WHERE game_id = ?1 AND duration_secs IS NOT NULL");
      q1 && q1->bind_i64(1, game_id) == SQLITE_OK && q1->step() == SQLITE_ROW) {
    Row row(*q1);
    int64_t t = row.i64(0);
    int64_t c = row.i64(1);
    if (row.ok()) {
      total = t;
      count = c;
    }
  }

  const auto today = clock.local_today();
  const std::string week_start = format_date(days_before(today, 6).value_or(today));
  int64_t week = 0;
  if (auto q2 = Statement::prepare(
          db_,
          "SELECT COALESCE(SUM(duration_secs), 0)\n"
          "FROM sessions\n"
          "WHERE game_id = ?1\n"
          "AND duration_secs IS NOT NULL\n"
          "AND date(started_at, 'localtime') >= ?2");
      q2 && q2->bind_i64(1, game_id) == SQLITE_OK && q2->bind_text(2, week_start) == SQLITE_OK &&
      q2->step() == SQLITE_ROW) {
    Row row(*q2);
    int64_t w = row.i64(0);
    if (row.ok()) week = w;
  }

  GameStats stats;
  stats.total_hours = static_cast<double>(total) / 3600.0;
  stats.this_week_hours = static_cast<double>(week) / 3600.0;
  stats.total_sessions = count;
  stats.avg_session_mins =
      count > 0 ? static_cast<double>(total) / static_cast<double>(count) / 60.0 : 0.0;
  return stats;
}

Result<std::vector<ChartDay>> Database::get_weekly_chart(std::optional<int64_t> game_id,
                                                         const Clock& clock) {
  const auto today = clock.local_today();
  std::vector<std::string> dates;
  for (int back = 6; back >= 0; --back) dates.push_back(format_date(days_before(today, back).value_or(today)));

  std::string sql =
      "SELECT date(started_at, 'localtime') as d, COALESCE(SUM(duration_secs), 0)\n"
      "FROM sessions\n";
  sql += game_id ? "WHERE game_id = ?1\nAND duration_secs IS NOT NULL\n"
                   "AND date(started_at, 'localtime') >= ?2\nGROUP BY d"
                 : "WHERE duration_secs IS NOT NULL\n"
                   "AND date(started_at, 'localtime') >= ?1\nGROUP BY d";
  auto stmt = Statement::prepare(db_, sql);
  if (!stmt) return make_error(stmt.error());
  if (game_id) {
    TOVRIN_BIND(stmt->bind_i64(1, *game_id));
    TOVRIN_BIND(stmt->bind_text(2, dates.front()));
  } else {
    TOVRIN_BIND(stmt->bind_text(1, dates.front()));
  }

  std::map<std::string, int64_t> seconds_by_date;
  while (stmt->step() == SQLITE_ROW) {
    Row row(*stmt);
    std::string date = row.text(0);
    int64_t seconds = row.i64(1);
    if (row.ok()) seconds_by_date[std::move(date)] = seconds;
  }

  std::vector<ChartDay> days;
  days.reserve(dates.size());
  for (auto& date : dates) {
    auto it = seconds_by_date.find(date);
    double seconds = it == seconds_by_date.end() ? 0.0 : static_cast<double>(it->second);
    days.push_back(ChartDay{std::move(date), seconds / 3600.0});
  }
  return days;
}

#undef TOVRIN_BIND

}  // namespace tovrin
