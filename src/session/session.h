#pragma once
// Play sessions: at most one open session per game, remembered in
// AppState::active_sessions, and the count of companions launched for each.
// The monitor thread's, but for the program's own end and restart, which
// close them (and the restart opens them again should it fail) on the GTK
// thread, and for the start, which closes those a crashed run left open;
// every step takes its own locks. Failures are logged under "tovrin_lib::session" and give
// nullopt.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "model/records.h"
#include "state/app_handle.h"

namespace tovrin {

// Opens a session row and remembers it; nullopt when one is already open or on
// failure.
std::optional<Session> start_session(const AppHandle& app, int64_t game_id);

// After the auto-launch at a game's start: stores `launched` (also 0) in the
// game's open session, if it has one. A step of the monitor's start handler,
// so its records go to `log`: a poisoned active_sessions gives up without
// one, a poisoned db warns "Failed to lock db to update session companions:
// {}", a failed write is the error "Failed to update session companions: {}".
void store_launched_count(const AppHandle& app, int64_t game_id, int32_t launched, spdlog::logger& log);

// Forgets the game's session, stores how many companions still run (when any
// do) and closes the row; the closed Session, or nullopt.
std::optional<Session> end_session_for_game(const AppHandle& app, int64_t game_id);

// Before the program ends or restarts itself: closes every open session as
// its game's stop would, with its duration up to now (the next run opens a
// session of its own for a game still running). The games whose sessions
// were open, in ascending id.
std::vector<int64_t> end_open_sessions(const AppHandle& app);

// At start: closes at `at` the sessions still open in the table that started
// at or after `since` (Database::close_open_sessions), what a run that ended
// without closing them (a crash, a kill) left. The count closed; a failure is
// logged and closes none.
int64_t close_sessions_left_open(const AppHandle& app, const std::string& since, const std::string& at);

}  // namespace tovrin
