#pragma once
// Starting and closing companion programs. Nothing here returns an error: every
// outcome is a CompanionStatus or a flag, failures are logged under
// "tovrin_lib::launcher::common".
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/records.h"
#include "platform/process_service.h"
#include "state/app_handle.h"

namespace tovrin {

// A launch run goes through a game's links in sort_order (stable): each
// enabled link's delay is waited, then its companion is launched (unless it
// still runs); a disabled link gives "idle". Every outcome is shown in the
// game's status list as soon as it is known, and the end stores the run's
// outcomes as they stand then (a companion the stop or the page closed
// meanwhile is idle), when the game has a status. The waits are cancellable
// (see state/launch_runs.h): a cancelled run launches and stores nothing more.
//
// Functions here take `db` only while reading the links, and never while a
// run waits; call them with no lock held.

// Called at the end of a run that was not cancelled, inside its last step,
// with what the run returns.
using LaunchEnd = std::function<void(const std::vector<CompanionStatus>&)>;

// The game's links in launch order; nullopt when `db` is poisoned (logged).
// Links that cannot be read are none.
std::optional<std::vector<GameCompanion>> read_launch_links(const AppHandle& app, int64_t game_id);

// One run over `links` on the calling thread, ending at once when `stop` is
// requested. The run's outcomes (those so far, when cancelled).
std::vector<CompanionStatus> run_launch(const AppHandle& app, int64_t game_id, const std::vector<GameCompanion>& links,
                                        std::stop_token stop, const LaunchEnd& on_end = {});

// Reads the links now, and gives the rest of a "Launch all" run: waiting and
// launching on the thread that calls it, cancelled only by the program's quit.
std::function<std::vector<CompanionStatus>()> prepare_launch_run(const AppHandle& app, int64_t game_id);

// prepare_launch_run and its run, on the calling thread.
std::vector<CompanionStatus> launch_companions(const AppHandle& app, int64_t game_id);

// The auto-launch of a game's start: cancels a run of its earlier start,
// reads the links now and runs them on a thread of its own, so the caller
// goes on at once. `on_end` gets the results (an empty list at once when `db`
// is poisoned).
void start_auto_launch(const AppHandle& app, int64_t game_id, LaunchEnd on_end);

// At a game's stop: its auto-launch run starts nothing more once this returns.
void cancel_auto_launch(const AppHandle& app, int64_t game_id);

// At the program's quit: no run starts anything more once this returns.
void cancel_all_launches(const AppHandle& app);

// Launches one link unless a pid recorded for it under its game is alive. Takes
// `game_statuses`; the caller may hold `db` (lock order), not game_statuses.
CompanionStatus launch_single_companion(const AppHandle& app, const GameCompanion& link);

// Splits an argument text: blanks (Unicode White_Space) separate, '"' and '\''
// quote up to the same character, no escapes, no empty arguments. Invalid
// UTF-8 bytes are kept as they are.
std::vector<std::string> parse_args(std::string_view text);

// Starts a detached companion; the pid, or the kind of failure with
// "Failed to spawn {exe_path}: {why}", or the process service's refusal text alone.
SpawnResult spawn_process(ProcessService& processes, const std::string& exe_path, const std::string& args,
                          const std::string& working_dir);

// At a game's stop: ends the processes of its auto-close links, then marks all
// its companion statuses idle. Takes `db` and inside it `game_statuses`.
void kill_all_companions(const AppHandle& app, int64_t game_id);

// Ends the process recorded for a companion (first status in ascending game id
// order) and marks that companion idle in every game. True when the process
// existed. Takes `game_statuses` only.
bool kill_companion(const AppHandle& app, int64_t companion_id);

// Terminates, then kills unless it ended; true when the process existed. The
// process has ended (or the bounded wait is over) when this returns.
bool kill_process(ProcessService& processes, uint32_t pid);

}  // namespace tovrin
