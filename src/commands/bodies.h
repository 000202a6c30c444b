#pragma once
// The command bodies that do more than call one function of another module.
// Each takes its locks as documented and answers a value or an error text;
// the dispatcher encodes the answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/poison_mutex.h"
#include "core/result.h"
#include "model/records.h"
#include "state/app_handle.h"
#include "state/app_state.h"

namespace tovrin::commands {

// The answer of a body whose work is long (launch delays, a drive scan): the
// body itself runs in the commands' order and leaves `rest`, which runs apart
// from the other commands and gives the answer when it ends. So no command
// waits behind another's delay, and a command posted after a write still sees
// that write.
template <typename T>
struct Later {
  std::function<T()> rest;
};

// Runs one Database call under `db`, waiting as long as needed; a poisoned
// lock answers its text and the database is not touched. The call's value or
// error text is passed on unchanged.
template <typename F>
auto with_db(AppState& state, F&& call) -> decltype(call(std::declval<Database&>())) {
  auto db = TOVRIN_LOCK_OR_ERROR(state.db);
  return call(*db);
}

// Data commands that are one Database call under `db` with a twist of their
// own: reorders answer true once every position has been stored, the session
// limit is a 32-bit argument, stats and the chart read the handle's clock.
Result<bool> reorder_games(AppState& state, const std::vector<int64_t>& ids);
Result<bool> reorder_game_companions(AppState& state, int64_t game_id, const std::vector<int64_t>& ids);
Result<std::vector<Session>> get_sessions(AppState& state, int64_t game_id, int32_t limit);
Result<GameStats> get_stats(const AppHandle& app, AppState& state, int64_t game_id);
Result<std::vector<ChartDay>> get_weekly_chart(const AppHandle& app, AppState& state,
                                               std::optional<int64_t> game_id);

// Every recorded GameStatus, in ascending game id.
Result<std::vector<GameStatus>> get_status(AppState& state);

// The first link of the companion over all games (games in their list order,
// links in theirs), launched without its delay while `db` stays held, unless
// the companion's live copy runs. The outcome is kept as a launch run's is,
// under every game linking the companion, and their statuses are sent.
// "Companion with id {} not found" when no game links it.
Result<CompanionStatus> launch_companion_cmd(const AppHandle& app, AppState& state, int64_t companion_id);

// Starts the game's exe_path with no arguments, not detached, holding `db`
// until the process has been created or refused. Answers true.
Result<bool> launch_game(const AppHandle& app, AppState& state, int64_t id);

// Name, version and data folder ("." when there is none); never fails.
AppInfo get_app_info(const AppHandle& app);

// Emits "trigger-update-check" with a null payload; the sink's error otherwise.
Result<void> trigger_check_for_updates(const AppHandle& app);

}  // namespace tovrin::commands
