#pragma once
// The command bodies that do more than call one function of another module.
// Each takes its locks as documented and answers a value or an error text;
// the dispatcher encodes the answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "model/records.h"
#include "state/app_handle.h"
#include "state/app_state.h"

namespace tovrin::commands {

// Data commands: lock `db` (waiting as long as needed), answer the poisoned-lock
// text when it is poisoned, else make one Database call and pass its value or
// error text on unchanged.
Result<std::vector<Game>> get_games(AppState& state);
Result<Game> add_game(AppState& state, const NewGame& game);
Result<Game> update_game(AppState& state, const Game& game);
Result<bool> delete_game(AppState& state, int64_t id);
Result<bool> reorder_games(AppState& state, const std::vector<int64_t>& ids);
Result<std::vector<Companion>> get_companions(AppState& state);
Result<Companion> add_companion(AppState& state, const NewCompanion& companion);
Result<Companion> update_companion(AppState& state, const Companion& companion);
Result<bool> delete_companion(AppState& state, int64_t id);
Result<std::vector<GameCompanion>> get_game_companions(AppState& state, int64_t game_id);
Result<GameCompanion> add_game_companion(AppState& state, const NewGameCompanion& link);
Result<GameCompanion> update_game_companion(AppState& state, const UpdateGameCompanion& link);
Result<bool> remove_game_companion(AppState& state, int64_t id);
Result<bool> reorder_game_companions(AppState& state, int64_t game_id, const std::vector<int64_t>& ids);
Result<std::vector<Session>> get_sessions(AppState& state, int64_t game_id, int32_t limit);
Result<GameStats> get_stats(AppState& state, int64_t game_id, const Clock& clock);
Result<std::vector<ChartDay>> get_weekly_chart(AppState& state, std::optional<int64_t> game_id, const Clock& clock);
Result<Settings> get_settings(AppState& state);
Result<bool> update_setting(AppState& state, const std::string& key, const std::string& value);

// Every recorded GameStatus, in ascending game id.
Result<std::vector<GameStatus>> get_status(AppState& state);

// The first link of the companion over all games (games in their list order,
// links in theirs), launched without its delay while `db` stays held; the
// status is not recorded. "Companion with id {} not found" when no game links it.
Result<CompanionStatus> launch_companion_cmd(const AppHandle& app, int64_t companion_id);

// Starts the game's exe_path with no arguments, not detached, holding `db`
// until the process has been created or refused. Answers true.
Result<bool> launch_game(const AppHandle& app, int64_t id);

// Name, version and data folder ("." when there is none); never fails.
AppInfo get_app_info(const AppHandle& app);

// Emits "trigger-update-check" with a null payload; the sink's error otherwise.
Result<void> trigger_check_for_updates(const AppHandle& app);

}  // namespace tovrin::commands
