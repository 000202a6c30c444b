/*
 * Opens the program's SQLite database, creates its schema and default settings, and serves queries
 * on games, companions, the links between them, play sessions and play statistics. Database owns
 * one sqlite3 handle; it is moved, never copied, and closed by the destructor. Most reads and
 * writes go through a few generic helpers built on the rows:: field mapping and sqlite::Statement,
 * and failures come back as Result text. Inserts and updates read their row back by id, so callers
 * get the row as stored, with column defaults and timestamps filled in.
 */
#include "db/database.h"

#include <sqlite3.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <system_error>
#include <utility>

#include "core/data_dir.h"
#include "db/rows.h"
#include "db/sqlite.h"

namespace tovrin {
namespace {

using sqlite::Row;
using sqlite::Statement;

// IF NOT EXISTS makes reopening an existing file harmless; existing tables are never altered. ON
// DELETE CASCADE removes the links and sessions of a deleted game or companion, but only on a
// connection with foreign_keys=ON, which open sets.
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

// These are seeded with INSERT OR IGNORE, so on each open only missing keys are added and values
// already stored stay as they are.
constexpr std::pair<const char*, const char*> kDefaultSettings[] = {
    {"start_minimized", "true"},       {"start_with_windows", "false"},   {"theme", "dark"},
    {"font_size", "medium"},           {"compact_mode", "false"},         {"global_poll_interval", "3"},
    {"notifications", "true"},         {"notifications_enabled", "true"}, {"close_to_tray", "true"},
    {"auto_check_updates", "true"},    {"last_update_check", ""},         {"update_snoozed_until", ""},
    {"onboarding_completed", "false"},
};

// Each ends in a space, so a WHERE or ORDER BY clause can be appended directly.
const std::string kGameColumns = "SELECT " + rows::column_list<Game>("") + " FROM games ";
const std::string kCompanionColumns = "SELECT " + rows::column_list<Companion>("") + " FROM companions ";
// Link rows join their companion: the link's columns with the gc. prefix come first, then the
// companion's with c.
const std::string kLinkColumns = "SELECT " + rows::column_list<GameCompanion>("gc.") + ", " +
                                 rows::column_list<Companion>("c.") +
                                 " FROM game_companions gc JOIN companions c ON c.id = gc.companion_id ";
const std::string kSessionColumns = "SELECT " + rows::column_list<Session>("") + "\nFROM sessions ";

// sqlite3_exec runs every statement of a semicolon-separated script, which kSchemaSql needs. Its
// own message is preferred, with the connection's message as a fallback; the raw text belongs to
// SQLite and is freed with sqlite3_free.
Result<void> exec(sqlite3* db, const char* sql) {
  char* raw = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &raw);
  if (rc == SQLITE_OK) return {};
  std::string message = raw ? raw : sqlite::errmsg(db);
  sqlite3_free(raw);
  return make_error(std::move(message));
}

Result<void> seed_default_settings(sqlite3* db) {
  auto stmt =
      TOVRIN_TRY(Statement::prepare(db, "INSERT OR IGNORE INTO settings (key, value) VALUES (?1, ?2)"));
  for (const auto& [key, value] : kDefaultSettings) {
    TOVRIN_TRY(stmt.bind_text(1, std::string(key)));
    TOVRIN_TRY(stmt.bind_text(2, std::string(value)));
    if (stmt.step() != SQLITE_DONE) return make_error(sqlite::errmsg(db));
    stmt.reset();
  }
  return {};
}

// Stores a new record: each field the page gave, `defaults` (the table's) for
// the rest; the row as `get` reads it back by its new id.
template <FieldRecord Stored, FieldRecord New, typename Get>
Result<Stored> add_row(sqlite3* db, const New& given, Stored defaults, Get get) {
  using Table = rows::Table<Stored>;
  // static: the text depends only on the table, so it is built once per instantiation.
  static const std::string sql = rows::insert_sql<Stored>(Table::name);
  TOVRIN_TRY(rows::write(db, sql, rows::with_defaults(given, std::move(defaults)), rows::Id::Without));
  // The last insert rowid of this connection is the row just written. If reading it back fails,
  // the caller gets an error even though the row stays stored.
  if (auto stored = get(sqlite3_last_insert_rowid(db))) return std::move(*stored);
  return make_error("Inserted " + std::string(Table::noun) + " not found");
}

// Stores the editable fields of the record with id `record.id` in Stored's
// table; the row as `get` reads it back.
template <FieldRecord Stored, FieldRecord Edited, typename Get>
Result<Stored> update_row(sqlite3* db, const Edited& record, Get get) {
  using Table = rows::Table<Stored>;
  static const std::string sql = rows::update_sql<Edited>(Table::name, Table::stamp);
  // With rows::Id::With the id is bound for the WHERE; an id that matches no row changes nothing,
  // and the read-back then fails with "not found".
  TOVRIN_TRY(rows::write(db, sql, record, rows::Id::With));
  if (auto stored = get(record.id)) return std::move(*stored);
  return make_error("Updated " + std::string(Table::noun) + " not found");
}

// The rows a query gives as records, its ids bound to ?1, ?2, … (see rows::collect).
template <FieldRecord R, typename... Ids>
Result<std::vector<R>> list_rows(sqlite3* db, const std::string& sql, Ids... ids) {
  auto stmt = TOVRIN_TRY(Statement::prepare(db, sql));
  int index = 0;
  // Ids are bound in order to ?1, ?2 and so on: get_sessions binds game_id to ?1 and limit to ?2.
  for (int64_t id : std::initializer_list<int64_t>{ids...}) TOVRIN_TRY(stmt.bind_i64(++index, id));
  return rows::collect<R>(stmt);
}

// The record of the row with this id (bound to ?1); none on any failure.
template <FieldRecord R>
std::optional<R> row_by_id(sqlite3* db, const std::string& sql, int64_t id) {
  auto stmt = Statement::prepare(db, sql);
  // A failed prepare or bind also gives none, so a caller cannot tell a missing row from a
  // database failure.
  if (!stmt || !stmt->bind_i64(1, id)) return std::nullopt;
  return rows::first<R>(*stmt);
}

// Runs `sql` once per id: ?1 its position (from 0, as a 32-bit integer), ?2
// the id, ?3 `scope` when given. True once every position is stored.
Result<bool> store_order(sqlite3* db, const char* sql, const std::vector<int64_t>& ids,
                         std::optional<int64_t> scope = std::nullopt) {
  auto stmt = TOVRIN_TRY(Statement::prepare(db, sql));
  // Counted through unsigned so the increment wraps instead of overflowing a signed int.
  int32_t position = 0;
  for (int64_t id : ids) {
    TOVRIN_TRY(stmt.bind_i32(1, position));
    TOVRIN_TRY(stmt.bind_i64(2, id));
    if (scope) TOVRIN_TRY(stmt.bind_i64(3, *scope));
    // Each UPDATE runs on its own, with no enclosing transaction, so a failure partway leaves the
    // earlier positions stored. An id that matches nothing is passed over but still uses up a
    // position.
    TOVRIN_TRY(stmt.run());
    stmt.reset();
    position = static_cast<int32_t>(static_cast<uint32_t>(position) + 1u);
  }
  return true;
}

Result<bool> delete_by_id(sqlite3* db, const char* sql, int64_t id) {
  auto stmt = TOVRIN_TRY(Statement::prepare(db, sql));
  TOVRIN_TRY(stmt.bind_i64(1, id));
  TOVRIN_TRY(stmt.run());
  // sqlite3_changes counts only the rows this DELETE removed itself, not those removed by cascade;
  // false means no row had that id.
  return sqlite3_changes(db) > 0;
}

// None when the day falls outside years 0 to 9999.
std::optional<std::chrono::year_month_day> days_before(std::chrono::year_month_day today, int n) {
  std::chrono::year_month_day day{std::chrono::sys_days{today} - std::chrono::days{n}};
  if (!day.ok() || day.year() < std::chrono::year{0} || day.year() > std::chrono::year{9999}) {
    return std::nullopt;
  }
  return day;
}

}  // namespace

Result<Database> Database::open() { return open(TOVRIN_TRY(data_dir())); }

Result<Database> Database::open(const std::filesystem::path& data_folder) {
  std::error_code ec;
  // An existing folder is no error; ec is set only when creating it fails.
  std::filesystem::create_directories(data_folder, ec);
  if (ec) return make_error(kCannotCreateDataDirText + ec.message());

  // An absolute path keeps a folder name from ever reading as a "file:" URI.
  std::filesystem::path file = std::filesystem::absolute(data_folder / kDatabaseFileName, ec);
  // If the absolute path cannot be made, the joined path is used as it is.
  if (ec) file = data_folder / kDatabaseFileName;

  sqlite3* handle = nullptr;
  // NOMUTEX: the connection does no locking of its own, so one Database must be used by one thread
  // at a time.
  constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                        SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 usually hands back a handle even on failure, and that handle must be closed;
    // no handle means memory ran out.
    std::string message = handle ? sqlite::errmsg(handle) : "out of memory";
    sqlite3_close_v2(handle);
    return make_error(std::move(message));
  }
  Database db(handle);  // closes the connection on every failure below
  // Waits up to 5000 ms for another connection's lock instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(handle, 5000);

  // WAL lets readers go on while a writer works.
  TOVRIN_TRY(exec(handle, "PRAGMA journal_mode=WAL;"));
  TOVRIN_TRY(exec(handle, "PRAGMA foreign_keys=ON;"));
  // One transaction for the tables and the defaults: a first start then
  // syncs the file once instead of once per statement.
  TOVRIN_TRY(exec(handle, "BEGIN IMMEDIATE;"));
  // Each step runs only if the one before succeeded; on any failure the transaction is rolled
  // back, so no half-made schema is kept, and the first error is returned.
  auto created = exec(handle, kSchemaSql);
  if (created) created = seed_default_settings(handle);
  if (created) created = exec(handle, "COMMIT;");
  if (!created) {
    (void)exec(handle, "ROLLBACK;");
    return make_error(created.error());
  }
  return db;
}

// The source is left null, so its destructor and close do nothing.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // The current connection is closed before the other one is taken over.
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
  auto stmt = TOVRIN_TRY(Statement::prepare(db_, "SELECT key, value FROM settings"));
  Settings settings;
  while (stmt.step() == SQLITE_ROW) {
    Row row(stmt);
    std::string key = row.text(0);
    std::string value = row.text(1);
    // A row that cannot be read is skipped; the rest of the map is still returned.
    if (row.ok()) settings[std::move(key)] = std::move(value);
  }
  return settings;
}

Result<bool> Database::set_setting(const std::string& key, const std::string& value) {
  auto stmt = TOVRIN_TRY(Statement::prepare(db_,
                                            "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
                                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  TOVRIN_TRY(stmt.bind_text(1, key));
  TOVRIN_TRY(stmt.bind_text(2, value));
  TOVRIN_TRY(stmt.run());
  // An upsert counts as one change whether it inserted or updated.
  return sqlite3_changes(db_) > 0;
}

// ---- games

Result<std::vector<Game>> Database::get_games() {
  // Ties in sort_order are broken by id, so games with the same sort_order keep a stable order.
  return list_rows<Game>(db_, kGameColumns + "ORDER BY sort_order ASC, id ASC");
}

std::optional<Game> Database::get_game(int64_t id) {
  return row_by_id<Game>(db_, kGameColumns + "WHERE id = ?1", id);
}

Result<Game> Database::add_game(const NewGame& game) {
  // The same values as the table's column defaults, so a field left out gets the same value
  // whichever side fills it.
  Game defaults;
  defaults.icon = "\xF0\x9F\x8E\xAE";
  defaults.color = "#e63946";
  defaults.detect_method = "process";
  defaults.poll_interval = 3;
  defaults.auto_launch = true;
  return add_row(db_, game, std::move(defaults), [&](int64_t id) { return get_game(id); });
}

Result<Game> Database::update_game(const Game& game) {
  return update_row<Game>(db_, game, [&](int64_t id) { return get_game(id); });
}

Result<bool> Database::delete_game(int64_t id) {
  return delete_by_id(db_, "DELETE FROM games WHERE id = ?1", id);
}

Result<bool> Database::reorder_games(const std::vector<int64_t>& ids) {
  // Each id gets its index in ids: [7, 3] stores sort_order 0 for game 7 and 1 for game 3.
  return store_order(db_, "UPDATE games SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2",
                     ids);
}

// ---- companions

Result<std::vector<Companion>> Database::get_companions() {
  return list_rows<Companion>(db_, kCompanionColumns + "ORDER BY id ASC");
}

std::optional<Companion> Database::get_companion(int64_t id) {
  return row_by_id<Companion>(db_, kCompanionColumns + "WHERE id = ?1", id);
}

Result<Companion> Database::add_companion(const NewCompanion& companion) {
  Companion defaults;
  defaults.icon = "\xF0\x9F\x93\xA6";
  return add_row(db_, companion, std::move(defaults), [&](int64_t id) { return get_companion(id); });
}

Result<Companion> Database::update_companion(const Companion& companion) {
  return update_row<Companion>(db_, companion, [&](int64_t id) { return get_companion(id); });
}

Result<bool> Database::delete_companion(int64_t id) {
  return delete_by_id(db_, "DELETE FROM companions WHERE id = ?1", id);
}

// ---- game-companion links

Result<std::vector<GameCompanion>> Database::get_game_companions(int64_t game_id) {
  return list_rows<GameCompanion>(
      db_, kLinkColumns + "WHERE gc.game_id = ?1 ORDER BY gc.sort_order ASC, gc.id ASC", game_id);
}

std::optional<GameCompanion> Database::get_game_companion(int64_t id) {
  return row_by_id<GameCompanion>(db_, kLinkColumns + "WHERE gc.id = ?1", id);
}

Result<GameCompanion> Database::add_game_companion(const NewGameCompanion& link) {
  // auto_close and enabled also default to 1 in the schema.
  GameCompanion defaults;
  defaults.auto_close = true;
  defaults.enabled = true;
  return add_row(db_, link, std::move(defaults), [&](int64_t id) { return get_game_companion(id); });
}

Result<GameCompanion> Database::update_game_companion(const UpdateGameCompanion& link) {
  return update_row<GameCompanion>(db_, link, [&](int64_t id) { return get_game_companion(id); });
}

Result<bool> Database::remove_game_companion(int64_t id) {
  return delete_by_id(db_, "DELETE FROM game_companions WHERE id = ?1", id);
}

Result<bool> Database::reorder_game_companions(int64_t game_id, const std::vector<int64_t>& ids) {
  // game_id, bound to ?3, keeps the update to this game's links; ids of another game's links
  // change nothing.
  return store_order(db_, "UPDATE game_companions SET sort_order = ?1 WHERE id = ?2 AND game_id = ?3", ids,
                     game_id);
}

// ---- sessions

Result<Session> Database::insert_session(int64_t game_id, const Clock& clock) {
  // The start time comes from the given Clock, not from SQL's datetime('now').
  const std::string now = clock.utc_timestamp();
  auto stmt =
      TOVRIN_TRY(Statement::prepare(db_, "INSERT INTO sessions (game_id, started_at) VALUES (?1, ?2)"));
  TOVRIN_TRY(stmt.bind_i64(1, game_id));
  TOVRIN_TRY(stmt.bind_text(2, now));
  TOVRIN_TRY(stmt.run());
  if (auto stored = get_session(sqlite3_last_insert_rowid(db_))) return std::move(*stored);
  return make_error("Inserted session not found");
}

namespace {

// The whole seconds from a session's start to `end` (an SQL expression).
// Rounded: the product of two julian days lands just below whole seconds
// about half the time, and a plain CAST would drop a second.
std::string seconds_since_start(const std::string& end) {
  // For ends 90 s apart the day difference times 86400 may come out as 89.9999…, which ROUND makes
  // 90, where a plain CAST would give 89.
  return "CAST(ROUND((julianday(" + end + ") - julianday(started_at)) * 86400) AS INTEGER)";
}

}  // namespace

Result<Session> Database::close_session(int64_t session_id, const Clock& clock) {
  const std::string now = clock.utc_timestamp();
  // ?1 serves both as ended_at and inside the duration, so both use the same instant.
  auto stmt = TOVRIN_TRY(Statement::prepare(db_, "UPDATE sessions SET ended_at = ?1, duration_secs = " +
                                                     seconds_since_start("?1") + " WHERE id = ?2"));
  TOVRIN_TRY(stmt.bind_text(1, now));
  TOVRIN_TRY(stmt.bind_i64(2, session_id));
  TOVRIN_TRY(stmt.run());
  if (auto stored = get_session(session_id)) return std::move(*stored);
  return make_error("Ended session not found");
}

Result<int64_t> Database::close_open_sessions(const std::string& since, const std::string& at) {
  // A session that started after `at` ends where it started: no end before
  // the start, no negative duration. One whose start is no time at all is
  // left as it is.
  const std::string end = "MAX(started_at, ?2)";
  auto stmt = TOVRIN_TRY(Statement::prepare(
      db_, "UPDATE sessions SET ended_at = " + end + ", duration_secs = " + seconds_since_start(end) +
               " WHERE ended_at IS NULL AND started_at >= ?1 AND julianday(started_at) IS NOT NULL"));
  TOVRIN_TRY(stmt.bind_text(1, since));
  TOVRIN_TRY(stmt.bind_text(2, at));
  TOVRIN_TRY(stmt.run());
  // The number of sessions just closed.
  return static_cast<int64_t>(sqlite3_changes(db_));
}

Result<void> Database::close() {
  if (!db_) return {};
  // sqlite3_close, not _v2: a statement still open is a fault to hear of,
  // not a close put off to some later moment.
  if (sqlite3_close(db_) != SQLITE_OK) return make_error(sqlite::errmsg(db_));
  // Cleared only after a successful close, so the destructor does not close twice; after a failure
  // db_ stays set and the destructor closes it.
  db_ = nullptr;
  return {};
}

Result<bool> Database::set_companions_launched(int64_t session_id, int32_t count) {
  auto stmt =
      TOVRIN_TRY(Statement::prepare(db_, "UPDATE sessions SET companions_launched = ?1 WHERE id = ?2"));
  TOVRIN_TRY(stmt.bind_i32(1, count));
  TOVRIN_TRY(stmt.bind_i64(2, session_id));
  TOVRIN_TRY(stmt.run());
  return sqlite3_changes(db_) > 0;
}

std::optional<Session> Database::get_session(int64_t session_id) {
  return row_by_id<Session>(db_, kSessionColumns + "WHERE id = ?1", session_id);
}

Result<std::vector<Session>> Database::get_sessions(int64_t game_id, int64_t limit) {
  // Newest first; in SQLite a negative LIMIT means no limit.
  return list_rows<Session>(db_, kSessionColumns + "WHERE game_id = ?1\nORDER BY started_at DESC LIMIT ?2",
                            game_id, limit);
}

// ---- statistics

GameStats Database::get_stats(int64_t game_id, const Clock& clock) {
  int64_t total = 0;
  int64_t count = 0;
  // A query that fails leaves its figure at 0 instead of failing the whole result.
  if (auto q1 = Statement::prepare(db_,
                                   "SELECT COALESCE(SUM(duration_secs), 0), COUNT(*)\n"
                                   "FROM sessions WHERE game_id = ?1 AND duration_secs IS NOT NULL");
      q1 && q1->bind_i64(1, game_id) && q1->step() == SQLITE_ROW) {
    Row row(*q1);
    int64_t t = row.i64(0);
    int64_t c = row.i64(1);
    // Both values are taken only when every read from the row worked.
    if (row.ok()) {
      total = t;
      count = c;
    }
  }

  const auto today = clock.local_today();
  // Seven days counting today, starting six days back; if that day cannot be computed, the window
  // is today alone.
  const std::string week_start = format_date(days_before(today, 6).value_or(today));
  int64_t week = 0;
  // date(started_at, 'localtime') turns the UTC start into a local date, which is compared as text
  // with week_start.
  if (auto q2 = Statement::prepare(db_,
                                   "SELECT COALESCE(SUM(duration_secs), 0)\n"
                                   "FROM sessions\n"
                                   "WHERE game_id = ?1\n"
                                   "AND duration_secs IS NOT NULL\n"
                                   "AND date(started_at, 'localtime') >= ?2");
      q2 && q2->bind_i64(1, game_id) && q2->bind_text(2, week_start) && q2->step() == SQLITE_ROW) {
    Row row(*q2);
    int64_t w = row.i64(0);
    if (row.ok()) week = w;
  }

  GameStats stats;
  stats.total_hours = static_cast<double>(total) / 3600.0;
  stats.this_week_hours = static_cast<double>(week) / 3600.0;
  stats.total_sessions = count;
  // E.g. 5400 s over 3 sessions gives 5400 / 3 / 60 = 30 minutes; no sessions gives 0 instead of a
  // division by zero.
  stats.avg_session_mins = count > 0 ? static_cast<double>(total) / static_cast<double>(count) / 60.0 : 0.0;
  return stats;
}

Result<std::vector<ChartDay>> Database::get_weekly_chart(std::optional<int64_t> game_id, const Clock& clock) {
  const auto today = clock.local_today();
  std::vector<std::string> dates;
  // Oldest first, today last, so dates.front() is the start of the window.
  for (int back = 6; back >= 0; --back)
    dates.push_back(format_date(days_before(today, back).value_or(today)));

  std::string sql =
      "SELECT date(started_at, 'localtime') as d, COALESCE(SUM(duration_secs), 0)\n"
      "FROM sessions\n";
  // The parameter numbers differ: with a game, ?1 is its id and ?2 the start date; without one,
  // the date is ?1.
  sql += game_id ? "WHERE game_id = ?1\nAND duration_secs IS NOT NULL\n"
                   "AND date(started_at, 'localtime') >= ?2\nGROUP BY d"
                 : "WHERE duration_secs IS NOT NULL\n"
                   "AND date(started_at, 'localtime') >= ?1\nGROUP BY d";
  auto stmt = TOVRIN_TRY(Statement::prepare(db_, sql));
  if (game_id) {
    TOVRIN_TRY(stmt.bind_i64(1, *game_id));
    TOVRIN_TRY(stmt.bind_text(2, dates.front()));
  } else {
    TOVRIN_TRY(stmt.bind_text(1, dates.front()));
  }

  // Sessions are grouped by the local date they started on, so a session that crosses midnight
  // counts wholly on its first day.
  std::map<std::string, int64_t> seconds_by_date;
  while (stmt.step() == SQLITE_ROW) {
    Row row(stmt);
    std::string date = row.text(0);
    int64_t seconds = row.i64(1);
    if (row.ok()) seconds_by_date[std::move(date)] = seconds;
  }

  std::vector<ChartDay> days;
  days.reserve(dates.size());
  for (auto& date : dates) {
    auto it = seconds_by_date.find(date);
    // A day with no sessions gets 0 hours, so the result always has one entry per date in dates.
    double seconds = it == seconds_by_date.end() ? 0.0 : static_cast<double>(it->second);
    days.push_back(ChartDay{std::move(date), seconds / 3600.0});
  }
  return days;
}

}  // namespace tovrin
