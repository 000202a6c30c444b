#include "db/database.h"

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/data_dir.h"
#include "db/sqlite.h"
#include "model/record_fields.h"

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

template <typename F>
constexpr bool is_nested = FieldRecord<typename std::decay_t<F>::Type>;

// Calls fn(field) for the fields that are columns of the record's own table:
// every field but nested records, and but `id` when `with_id` is false.
template <FieldRecord R, typename Fn>
void for_each_column(bool with_id, Fn&& fn) {
  for_each_field<R>([&](const auto& f) {
    if constexpr (!is_nested<decltype(f)>) {
      if (with_id || f.name != "id") fn(f);
    }
  });
}

// The columns of a record's fields, in field order, each after `prefix`.
template <FieldRecord R>
std::string column_list(std::string_view prefix, bool with_id = true) {
  std::string list;
  for_each_column<R>(with_id, [&](const auto& f) {
    if (!list.empty()) list += ", ";
    list.append(prefix).append(f.name);
  });
  return list;
}

// "INSERT INTO table (a, b, …) VALUES (?1, ?2, …)" over the fields but `id`.
template <FieldRecord R>
std::string insert_sql(std::string_view table) {
  std::string values;
  int n = 0;
  for_each_column<R>(false, [&](const auto&) {
    if (n) values += ", ";
    values += "?" + std::to_string(++n);
  });
  return "INSERT INTO " + std::string(table) + " (" + column_list<R>("", false) + ") VALUES (" + values + ")";
}

// "UPDATE table SET a = ?1, b = ?2, …{also} WHERE id = ?N" over the fields but
// `id`, which is bound last.
template <FieldRecord R>
std::string update_sql(std::string_view table, std::string_view also = "") {
  std::string sets;
  int n = 0;
  for_each_column<R>(false, [&](const auto& f) {
    if (n) sets += ", ";
    sets.append(f.name).append(" = ?").append(std::to_string(++n));
  });
  return "UPDATE " + std::string(table) + " SET " + sets + std::string(also) + " WHERE id = ?" +
         std::to_string(n + 1);
}

// Binds the fields but `id` to ?1, ?2, … in field order, then `id` (if the
// record has one and `with_id`) to the next; the first failing code, else SQLITE_OK.
template <FieldRecord R>
int bind_columns(Statement& stmt, const R& record, bool with_id) {
  int index = 0;
  int rc = SQLITE_OK;
  auto bind = [&](const auto& f) {
    if (rc != SQLITE_OK) return;
    const auto& value = record.*f.member;
    using T = std::decay_t<decltype(value)>;
    ++index;
    if constexpr (std::is_same_v<T, int64_t>) {
      rc = stmt.bind_i64(index, value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      rc = stmt.bind_i32(index, value);
    } else if constexpr (std::is_same_v<T, bool>) {
      rc = stmt.bind_flag(index, value);
    } else {
      rc = stmt.bind_text(index, value);
    }
  };
  for_each_column<R>(false, bind);
  if (with_id) {
    for_each_field<R>([&](const auto& f) {
      if constexpr (!is_nested<decltype(f)>) {
        if (f.name == "id") bind(f);
      }
    });
  }
  return rc;
}

const std::string kGameColumns = "SELECT " + column_list<Game>("") + " FROM games ";
const std::string kCompanionColumns = "SELECT " + column_list<Companion>("") + " FROM companions ";
const std::string kLinkColumns = "SELECT " + column_list<GameCompanion>("gc.") + ", " +
                                 column_list<Companion>("c.") +
                                 " FROM game_companions gc JOIN companions c ON c.id = gc.companion_id ";
const std::string kSessionColumns = "SELECT " + column_list<Session>("") + "\nFROM sessions ";

template <FieldRecord R, size_t... I>
void read_fields(Row& row, int first, R& record, std::index_sequence<I...>);

// One field from column `column`; a nested record (only ever the last field)
// takes the columns from there on.
template <typename T>
void read_column(Row& row, int column, T& value) {
  if constexpr (std::is_same_v<T, int64_t>) {
    value = row.i64(column);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    value = row.i32(column);
  } else if constexpr (std::is_same_v<T, bool>) {
    value = row.flag(column);
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = row.text(column);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    value = row.optional_text(column);
  } else if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
    value = row.optional_i64(column);
  } else {
    static_assert(FieldRecord<T>, "a field type without a column reader");
    read_fields(row, column, value, std::make_index_sequence<field_count<T>>{});
  }
}

// Field I of the record from column first + I.
template <FieldRecord R, size_t... I>
void read_fields(Row& row, int first, R& record, std::index_sequence<I...>) {
  using Fields = std::decay_t<decltype(RecordFields<R>::fields)>;
  static_assert(((I + 1 == sizeof...(I) || !FieldRecord<typename std::tuple_element_t<I, Fields>::Type>) && ...),
                "a nested record's columns follow all others, so it must be the last field");
  (read_column(row, first + static_cast<int>(I), record.*std::get<I>(RecordFields<R>::fields).member), ...);
}

// One row as the record; absent when a column does not read.
template <FieldRecord R>
std::optional<R> map_row(const Statement& stmt) {
  Row row(stmt);
  R record;
  read_fields(row, 0, record, std::make_index_sequence<field_count<R>>{});
  if (!row.ok()) return std::nullopt;
  return record;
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

// Copies one given field onto the stored field of the same name: as it is, or
// its value when it is an optional the page filled in. A function of its own,
// not a lambda inside the field walk: clang instantiates both branches of an
// `if constexpr` that sits in nested generic lambdas.
template <typename FromField, typename ToField, typename New, typename Stored>
void copy_given_field(const FromField& from, const ToField& to, const New& given, Stored& row) {
  using From = typename FromField::Type;
  using To = typename ToField::Type;
  if constexpr (std::is_same_v<From, To>) {
    if (from.name == to.name) row.*to.member = given.*from.member;
  } else if constexpr (std::is_same_v<From, std::optional<To>>) {
    if (from.name == to.name && given.*from.member) row.*to.member = *(given.*from.member);
  }
}

// The row a new record is stored as: each field the page gave, the one of
// `row` (the table's defaults) for each it left out.
template <FieldRecord Stored, FieldRecord New>
Stored with_defaults(const New& given, Stored row) {
  for_each_field<New>([&](const auto& from) {
    for_each_field<Stored>([&](const auto& to) { copy_given_field(from, to, given, row); });
  });
  return row;
}

// Runs a write statement with the record's columns bound (see bind_columns).
template <FieldRecord R>
Result<void> write_row(sqlite3* db, const std::string& sql, const R& row, bool with_id) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return make_error(stmt.error());
  if (bind_columns(*stmt, row, with_id) != SQLITE_OK) return make_error(sqlite::errmsg(db));
  return run(db, *stmt);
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
  if (ec) return make_error(kCannotCreateDataDirText + ec.message());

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
  auto stmt = Statement::prepare(db_, kGameColumns + "ORDER BY sort_order ASC, id ASC");
  if (!stmt) return make_error(stmt.error());
  return collect_rows<Game>(*stmt, map_row<Game>);
}

std::optional<Game> Database::get_game(int64_t id) {
  auto stmt = Statement::prepare(db_, kGameColumns + "WHERE id = ?1");
  if (!stmt || stmt->bind_i64(1, id) != SQLITE_OK) return std::nullopt;
  return read_first(*stmt, map_row<Game>);
}

Result<Game> Database::add_game(const NewGame& game) {
  Game defaults;
  defaults.icon = "\xF0\x9F\x8E\xAE";
  defaults.color = "#e63946";
  defaults.detect_method = "process";
  defaults.poll_interval = 3;
  defaults.auto_launch = true;
  const Game row = with_defaults(game, std::move(defaults));
  static const std::string sql = insert_sql<Game>("games");
  if (auto r = write_row(db_, sql, row, false); !r) return make_error(r.error());
  if (auto stored = get_game(sqlite3_last_insert_rowid(db_))) return std::move(*stored);
  return make_error("Inserted game not found");
}

Result<Game> Database::update_game(const Game& game) {
  static const std::string sql = update_sql<Game>("games", ", updated_at = datetime('now')");
  if (auto r = write_row(db_, sql, game, true); !r) return make_error(r.error());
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
  auto stmt = Statement::prepare(db_, kCompanionColumns + "ORDER BY id ASC");
  if (!stmt) return make_error(stmt.error());
  return collect_rows<Companion>(*stmt, map_row<Companion>);
}

std::optional<Companion> Database::get_companion(int64_t id) {
  auto stmt = Statement::prepare(db_, kCompanionColumns + "WHERE id = ?1");
  if (!stmt || stmt->bind_i64(1, id) != SQLITE_OK) return std::nullopt;
  return read_first(*stmt, map_row<Companion>);
}

Result<Companion> Database::add_companion(const NewCompanion& companion) {
  Companion defaults;
  defaults.icon = "\xF0\x9F\x93\xA6";
  const Companion row = with_defaults(companion, std::move(defaults));
  static const std::string sql = insert_sql<Companion>("companions");
  if (auto r = write_row(db_, sql, row, false); !r) return make_error(r.error());
  if (auto stored = get_companion(sqlite3_last_insert_rowid(db_))) return std::move(*stored);
  return make_error("Inserted companion not found");
}

Result<Companion> Database::update_companion(const Companion& companion) {
  static const std::string sql = update_sql<Companion>("companions");
  if (auto r = write_row(db_, sql, companion, true); !r) return make_error(r.error());
  if (auto stored = get_companion(companion.id)) return std::move(*stored);
  return make_error("Updated companion not found");
}

Result<bool> Database::delete_companion(int64_t id) {
  return delete_by_id(db_, "DELETE FROM companions WHERE id = ?1", id);
}

// ---- game-companion links

Result<std::vector<GameCompanion>> Database::get_game_companions(int64_t game_id) {
  auto stmt = Statement::prepare(
      db_, kLinkColumns + "WHERE gc.game_id = ?1 ORDER BY gc.sort_order ASC, gc.id ASC");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_i64(1, game_id));
  return collect_rows<GameCompanion>(*stmt, map_row<GameCompanion>);
}

std::optional<GameCompanion> Database::get_game_companion(int64_t id) {
  auto stmt = Statement::prepare(db_, kLinkColumns + "WHERE gc.id = ?1");
  if (!stmt || stmt->bind_i64(1, id) != SQLITE_OK) return std::nullopt;
  return read_first(*stmt, map_row<GameCompanion>);
}

Result<GameCompanion> Database::add_game_companion(const NewGameCompanion& link) {
  GameCompanion defaults;
  defaults.auto_close = true;
  defaults.enabled = true;
  const GameCompanion row = with_defaults(link, std::move(defaults));
  static const std::string sql = insert_sql<GameCompanion>("game_companions");
  if (auto r = write_row(db_, sql, row, false); !r) return make_error(r.error());
  if (auto stored = get_game_companion(sqlite3_last_insert_rowid(db_))) return std::move(*stored);
  return make_error("Inserted game_companion not found");
}

Result<GameCompanion> Database::update_game_companion(const UpdateGameCompanion& link) {
  static const std::string sql = update_sql<UpdateGameCompanion>("game_companions");
  if (auto r = write_row(db_, sql, link, true); !r) return make_error(r.error());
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
  auto stmt = Statement::prepare(db_, kSessionColumns + "WHERE id = ?1");
  if (!stmt || stmt->bind_i64(1, session_id) != SQLITE_OK) return std::nullopt;
  return read_first(*stmt, map_row<Session>);
}

Result<std::vector<Session>> Database::get_sessions(int64_t game_id, int64_t limit) {
  auto stmt = Statement::prepare(
      db_, kSessionColumns + "WHERE game_id = ?1\nORDER BY started_at DESC LIMIT ?2");
  if (!stmt) return make_error(stmt.error());
  TOVRIN_BIND(stmt->bind_i64(1, game_id));
  TOVRIN_BIND(stmt->bind_i64(2, limit));
  return collect_rows<Session>(*stmt, map_row<Session>);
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
