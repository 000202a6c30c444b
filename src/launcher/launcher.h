#pragma once
// Starting and closing companion programs. Nothing here returns an error: every
// outcome is a CompanionStatus or a flag, failures are logged under
// "tovrin_lib::launcher::common".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/records.h"
#include "platform/process_service.h"
#include "state/app_handle.h"

namespace tovrin {

// Launches every link of the game in sort_order (stable), sleeping each enabled
// link's delay first; disabled links give "idle". Stores the list as the
// game's companion statuses when the game has a status. Takes `db`, then (after
// releasing it) `game_statuses`; call with neither held.
std::vector<CompanionStatus> launch_companions(const AppHandle& app, int64_t game_id);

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
