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
// enabled link's delay is waited, then its companion is launched unless its
// one live copy still runs, whatever game or run started it; a disabled link
// gives "idle". Every outcome is shown in the game's status list as soon as
// it is known (the game's status is made, not running, for a "Launch all"
// before its first start, so that its start finds what the run started), and
// the end puts the list in the links' order, the outcomes as they stand then
// (a companion the stop or the page closed meanwhile is idle). The waits are
// cancellable (see state/launch_runs.h): a cancelled run launches and stores
// nothing more.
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
std::vector<CompanionStatus> run_launch(const AppHandle& app, int64_t game_id,
                                        const std::vector<GameCompanion>& links, std::stop_token stop,
                                        const LaunchEnd& on_end = {});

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

// Launches one link unless the companion's live copy (under any game) is
// alive; stores nothing. Takes `game_statuses`; the caller may hold `db`
// (lock order), not game_statuses.
CompanionStatus launch_single_companion(const AppHandle& app, const GameCompanion& link);

// The outcome of a launch from the page, shown under each of `games` (every
// game linking the companion, so that each of their pages shows the one
// copy); a disabled link's "idle" is shown nowhere. Takes `game_statuses`.
// The games whose statuses changed.
std::vector<int64_t> show_launch_from_page(const AppHandle& app, const CompanionStatus& outcome,
                                           const std::vector<int64_t>& games);

// Sends each game's whole status as "status-update": what changed it other
// than a pass of the monitor reaches the page at once. Takes `game_statuses`.
void send_statuses(const AppHandle& app, const std::vector<int64_t>& game_ids);

// Splits an argument text: blanks (Unicode White_Space) separate, '"' and '\''
// quote up to the same character, no escapes, no empty arguments. Invalid
// UTF-8 bytes are kept as they are.
std::vector<std::string> parse_args(std::string_view text);

// Starts a detached companion; the pid, or the kind of failure with
// "Failed to spawn {exe_path}: {why}", or the process service's refusal text alone.
SpawnResult spawn_process(ProcessService& processes, const std::string& exe_path, const std::string& args,
                          const std::string& working_dir);

// A companion process to close, for the log.
struct CompanionClosing {
  int64_t game_id = 0;
  int64_t companion_id = 0;
  std::string name;
  uint32_t pid = 0;
};
// Hears how each closing ended.
using ClosingReport = std::function<void(const CompanionClosing&, CloseOutcome)>;

// Closes the processes together (see ProcessService::close_all) on a thread
// of its own, so that companions ignoring the terminate request hold up no
// caller; `report` hears each outcome there. On the calling thread once the
// program is quitting.
void close_in_background(const AppHandle& app, int64_t game_id, std::vector<CompanionClosing> closings,
                         ClosingReport report);

// At a game's stop: the companions its status shows running close with it
// when their link has auto-close on, or when they run in a Proton prefix
// (Proton waits for every program of the prefix to end before it starts a
// game there, so one left running holds up the next start), unless another
// running game still shows them. Only those are marked idle, at once, and
// closed in the background; whatever else the statuses hold, also what a
// launch stores meanwhile, stays as it is. Takes `db` and inside it
// `game_statuses`. The games whose statuses changed.
std::vector<int64_t> kill_all_companions(const AppHandle& app, int64_t game_id);

// Ends the companion's live copy (the first status holding a pid, games in
// ascending id) and marks that companion idle in every game, whose statuses
// are then sent. True when the process existed. Takes `game_statuses` only.
bool kill_companion(const AppHandle& app, int64_t companion_id);

// Terminates, then kills unless it ended; true when the process existed. The
// process has ended (or the bounded wait is over) when this returns.
bool kill_process(ProcessService& processes, uint32_t pid);

}  // namespace tovrin
