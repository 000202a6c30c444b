#include "commands/bodies.h"

#include <fmt/format.h>

#include "launcher/launcher.h"
#include "platform/process_service.h"
#include "platform/steam.h"

namespace tovrin::commands {

namespace {

Result<bool> answered_true(Result<bool> result) {
  if (!result) return result;
  return true;
}

}  // namespace

Result<bool> reorder_games(AppState& state, const std::vector<int64_t>& ids) {
  return with_db(state, [&](Database& db) { return answered_true(db.reorder_games(ids)); });
}

Result<bool> reorder_game_companions(AppState& state, int64_t game_id, const std::vector<int64_t>& ids) {
  return with_db(state,
                 [&](Database& db) { return answered_true(db.reorder_game_companions(game_id, ids)); });
}

Result<std::vector<Session>> get_sessions(AppState& state, int64_t game_id, int32_t limit) {
  return with_db(state, [&](Database& db) { return db.get_sessions(game_id, limit); });
}

Result<GameStats> get_stats(const AppHandle& app, AppState& state, int64_t game_id) {
  return with_db(
      state, [&](Database& db) -> Result<GameStats> { return db.get_stats(game_id, app.clock_service()); });
}

Result<std::vector<ChartDay>> get_weekly_chart(const AppHandle& app, AppState& state,
                                               std::optional<int64_t> game_id) {
  return with_db(state, [&](Database& db) { return db.get_weekly_chart(game_id, app.clock_service()); });
}

Result<std::vector<GameStatus>> get_status(AppState& state) {
  return TOVRIN_LOCK_OR_ERROR(state.game_statuses)->all();
}

Result<CompanionStatus> launch_companion_cmd(const AppHandle& app, AppState& state, int64_t companion_id) {
  std::vector<int64_t> changed;
  // As a step of no launch run: no run starts this companion meanwhile, so
  // the check and the start make one copy. `db` stays held until the launch
  // has returned; game_statuses is taken inside it (lock order db, then
  // game_statuses).
  Result<CompanionStatus> answer = state.launch_runs.exclusive([&]() -> Result<CompanionStatus> {
    auto db = TOVRIN_LOCK_OR_ERROR(state.db);
    std::optional<GameCompanion> first;
    std::vector<int64_t> linking;
    for (const Game& game : TOVRIN_TRY(db->get_games())) {
      for (const GameCompanion& link : TOVRIN_TRY(db->get_game_companions(game.id))) {
        if (link.companion_id != companion_id) continue;
        if (!first) first = link;
        linking.push_back(game.id);
      }
    }
    if (!first) return make_error(fmt::format("Companion with id {} not found", companion_id));
    CompanionStatus status = launch_single_companion(app, *first);
    changed = show_launch_from_page(app, status, linking);
    return status;
  });
  send_statuses(app, changed);
  return answer;
}

Result<bool> launch_game(const AppHandle& app, AppState& state, int64_t id) {
  auto db = TOVRIN_LOCK_OR_ERROR(state.db);
  const std::vector<Game> games = TOVRIN_TRY(db->get_games());
  const Game* found = nullptr;
  for (const Game& game : games) {
    if (game.id == id) {
      found = &game;
      break;
    }
  }
  if (!found) return make_error(fmt::format("Game with id {} not found", id));
  if (!found->exe_path || found->exe_path->empty()) {
    return make_error("Game has no exe_path configured for quick-launch");
  }
  SpawnRequest request;
  request.program = *found->exe_path;
  request.detached = false;
  // A Steam game needs Steam around it; started alone (or through Wine) it
  // does not run, and Wine would build a fresh prefix for it.
  if (auto through_steam = steam::steam_launch(*found->exe_path, wine::Env::process())) {
    if (!*through_steam) return make_error(fmt::format("Failed to launch game: {}", through_steam->error()));
    request = std::move(**through_steam);
  }
  Result<uint32_t> pid = app.process_service().spawn(request);
  if (!pid) return make_error(fmt::format("Failed to launch game: {}", pid.error()));
  return true;
}

AppInfo get_app_info(const AppHandle& app) {
  AppInfo info;
  info.name = app.package.name;
  info.version = app.package.version;
  Result<std::filesystem::path> dir =
      app.data_dir ? app.data_dir() : Result<std::filesystem::path>(make_error(""));
  // Invalid UTF-8 in the folder name becomes U+FFFD when the answer is written.
  info.data_dir = dir ? dir->string() : ".";
  return info;
}

Result<void> trigger_check_for_updates(const AppHandle& app) {
  return app.emit("trigger-update-check", "null");
}

}  // namespace tovrin::commands
