#pragma once
// Play sessions: at most one open session per game, remembered in
// AppState::active_sessions. Monitor thread only. Failures are logged under
// "tovrin_lib::session" and give nullopt.
#include <cstdint>
#include <optional>

#include "model/records.h"
#include "state/app_handle.h"

namespace tovrin {

// Opens a session row and remembers it; nullopt when one is already open or on
// failure.
std::optional<Session> start_session(const AppHandle& app, int64_t game_id);

// Forgets the game's session, stores how many companions still run and closes
// the row; the closed Session, or nullopt.
std::optional<Session> end_session_for_game(const AppHandle& app, int64_t game_id);

}  // namespace tovrin
