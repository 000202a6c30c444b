#include "db/database.h"

#include <sqlite3.h>

#include <utility>

#include "core/data_dir.h"

namespace tovrin {

Result<Database> Database::open() {
  auto dir = data_dir();
  if (!dir) return make_error(dir.error());
  return open(*dir);
}

Result<Database> Database::open(const std::filesystem::path&) { return make_error("todo"); }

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

Result<Settings> Database::get_settings() { return make_error("todo"); }
Result<bool> Database::set_setting(const std::string&, const std::string&) { return make_error("todo"); }
Result<std::vector<Game>> Database::get_games() { return make_error("todo"); }
std::optional<Game> Database::get_game(int64_t) { return std::nullopt; }
Result<Game> Database::add_game(const NewGame&) { return make_error("todo"); }
Result<Game> Database::update_game(const Game&) { return make_error("todo"); }
Result<bool> Database::delete_game(int64_t) { return make_error("todo"); }
Result<bool> Database::reorder_games(const std::vector<int64_t>&) { return make_error("todo"); }
Result<std::vector<Companion>> Database::get_companions() { return make_error("todo"); }
std::optional<Companion> Database::get_companion(int64_t) { return std::nullopt; }
Result<Companion> Database::add_companion(const NewCompanion&) { return make_error("todo"); }
Result<Companion> Database::update_companion(const Companion&) { return make_error("todo"); }
Result<bool> Database::delete_companion(int64_t) { return make_error("todo"); }
Result<std::vector<GameCompanion>> Database::get_game_companions(int64_t) { return make_error("todo"); }
std::optional<GameCompanion> Database::get_game_companion(int64_t) { return std::nullopt; }
Result<GameCompanion> Database::add_game_companion(const NewGameCompanion&) { return make_error("todo"); }
Result<GameCompanion> Database::update_game_companion(const UpdateGameCompanion&) { return make_error("todo"); }
Result<bool> Database::remove_game_companion(int64_t) { return make_error("todo"); }
Result<bool> Database::reorder_game_companions(int64_t, const std::vector<int64_t>&) { return make_error("todo"); }
Result<Session> Database::insert_session(int64_t, const Clock&) { return make_error("todo"); }
Result<Session> Database::close_session(int64_t, const Clock&) { return make_error("todo"); }
Result<bool> Database::set_companions_launched(int64_t, int32_t) { return make_error("todo"); }
std::optional<Session> Database::get_session(int64_t) { return std::nullopt; }
Result<std::vector<Session>> Database::get_sessions(int64_t, int64_t) { return make_error("todo"); }
GameStats Database::get_stats(int64_t, const Clock&) { return {}; }
Result<std::vector<ChartDay>> Database::get_weekly_chart(std::optional<int64_t>, const Clock&) { return make_error("todo"); }

}  // namespace tovrin
