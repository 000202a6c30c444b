#pragma once
// The one SQLite connection of the program and every SQL operation on it.
// Callers serialise use (the `db` mutex of AppState); nothing here locks or logs.
//
// Result shapes:
//  - writes return the stored record or SQLite's message (or a "... not found"
//    text when the read-back finds nothing; the written row stays);
//  - lookups by id return the record or nullopt on any failure;
//  - lists fail only when the statement cannot be prepared or bound; rows that
//    cannot be read strictly (wrong storage class, out-of-range integer,
//    invalid UTF-8) are left out, and a failing step ends the list;
//  - deletes answer whether a row was deleted (cascaded rows do not count);
//  - reorders answer true; get_stats never fails (a failed query counts 0).
// No operation opens a transaction: a multi-statement write that fails midway
// keeps what it already wrote.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "model/records.h"

struct sqlite3;

namespace tovrin {

inline constexpr const char* kDatabaseFileName = "data.db";

class Database {
 public:
  // Opens <data_dir()>/data.db, creating the folder and file when missing.
  static Result<Database> open();
  // Opens <data_folder>/data.db: creates the folder with its parents, opens the
  // file (WAL, foreign keys on, 5 s busy timeout), creates the five tables when
  // missing and seeds the 13 default settings without touching stored values.
  // Failure texts: "Could not create app data directory: {os text}", or
  // SQLite's message.
  static Result<Database> open(const std::filesystem::path& data_folder);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Ends the connection now, as the last one: SQLite writes the log back into
  // the file and removes it. Every later call fails. An error, with the
  // connection kept, while a statement is still open.
  Result<void> close();

  // Settings.
  Result<Settings> get_settings();
  Result<bool> set_setting(const std::string& key, const std::string& value);

  // Games, listed by sort_order then id.
  Result<std::vector<Game>> get_games();
  std::optional<Game> get_game(int64_t id);
  Result<Game> add_game(const NewGame& game);
  Result<Game> update_game(const Game& game);  // "Updated game not found"
  Result<bool> delete_game(int64_t id);
  // Position i (from 0) goes to ids[i]; unknown ids still use their position.
  Result<bool> reorder_games(const std::vector<int64_t>& ids);

  // Companions, listed by id.
  Result<std::vector<Companion>> get_companions();
  std::optional<Companion> get_companion(int64_t id);
  Result<Companion> add_companion(const NewCompanion& companion);
  Result<Companion> update_companion(const Companion& companion);
  Result<bool> delete_companion(int64_t id);

  // Links of a game, by sort_order then id, each joined with its companion.
  Result<std::vector<GameCompanion>> get_game_companions(int64_t game_id);
  std::optional<GameCompanion> get_game_companion(int64_t id);
  Result<GameCompanion> add_game_companion(const NewGameCompanion& link);
  Result<GameCompanion> update_game_companion(const UpdateGameCompanion& link);
  Result<bool> remove_game_companion(int64_t id);
  // Only links of `game_id` move; the others keep their order.
  Result<bool> reorder_game_companions(int64_t game_id, const std::vector<int64_t>& ids);

  // Sessions. Times come from `clock` as UTC text.
  Result<Session> insert_session(int64_t game_id, const Clock& clock = system_clock());
  // Sets ended_at and duration_secs (whole seconds, rounded); closing a closed
  // session again overwrites both. "Ended session not found" for an unknown id.
  Result<Session> close_session(int64_t session_id, const Clock& clock = system_clock());
  // Closes at `at` every session still open that started at or after
  // `since` (both UTC text): ended_at is `at`, or started_at where that is
  // later, and the duration is rounded as close_session rounds it. What a
  // run of the program that ended without closing its sessions left open;
  // the count of sessions closed.
  Result<int64_t> close_open_sessions(const std::string& since, const std::string& at);
  Result<bool> set_companions_launched(int64_t session_id, int32_t count);
  std::optional<Session> get_session(int64_t session_id);
  // Newest first; a negative limit means all.
  Result<std::vector<Session>> get_sessions(int64_t game_id, int64_t limit);

  // Closed sessions only, bucketed by the local date of their start. The week
  // is local today and the six days before it.
  GameStats get_stats(int64_t game_id, const Clock& clock = system_clock());
  // Seven days, oldest first; without a game id, all games add up per day.
  Result<std::vector<ChartDay>> get_weekly_chart(std::optional<int64_t> game_id,
                                                 const Clock& clock = system_clock());

 private:
  explicit Database(sqlite3* connection) : db_(connection) {}
  sqlite3* db_ = nullptr;
};

}  // namespace tovrin
