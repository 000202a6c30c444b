#include "session/session.h"

#include <algorithm>

#include "core/log.h"
#include "core/poison_mutex.h"

namespace tovrin {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::session"); }

}  // namespace

std::optional<Session> start_session(const AppHandle& app, int64_t game_id) {
  AppState& state = *app.state;
  {
    auto sessions = TOVRIN_LOCK_OR_RETURN(state.active_sessions, logger()->error,
                                          "active_sessions in start_session", std::nullopt);
    if (sessions->count(game_id)) {
      logger()->info("Session already active for game_id={}, skipping creation", game_id);
      return std::nullopt;
    }
  }

  std::optional<Session> session;
  {
    auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db in start_session", std::nullopt);
    auto inserted = db->insert_session(game_id, app.clock_service());
    if (!inserted) {
      logger()->error("Failed to create session for game_id={}: {}", game_id, inserted.error());
      return std::nullopt;
    }
    session = std::move(*inserted);
  }
  logger()->info("Started session {} for game_id={} at {}", session->id, game_id,
                 session->started_at);

  auto sessions = TOVRIN_LOCK_OR_RETURN(state.active_sessions, logger()->error,
                                        "active_sessions to store session_id", session);
  (*sessions)[game_id] = session->id;
  return session;
}

std::optional<Session> end_session_for_game(const AppHandle& app, int64_t game_id) {
  AppState& state = *app.state;
  int64_t session_id = 0;
  {
    auto sessions = TOVRIN_LOCK_OR_RETURN(state.active_sessions, logger()->error,
                                          "active_sessions in end_session_for_game", std::nullopt);
    auto it = sessions->find(game_id);
    if (it == sessions->end()) {
      logger()->error("No active session found for game_id={}, cannot end session", game_id);
      return std::nullopt;
    }
    session_id = it->second;
    sessions->erase(it);
  }

  // Counted before the stop marks anything idle.
  int32_t count = 0;
  {
    auto statuses = state.game_statuses.lock();
    if (!statuses.poisoned()) {
      auto it = statuses->find(game_id);
      if (it != statuses->end()) {
        count = static_cast<int32_t>(std::count_if(
            it->second.companion_statuses.begin(), it->second.companion_statuses.end(),
            [](const CompanionStatus& s) {
              return s.status == CompanionState::Running || s.pid.has_value();
            }));
      }
    }
  }

  auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db in end_session_for_game",
                                 std::nullopt);
  if (count > 0) {
    auto stored = db->set_companions_launched(session_id, count);
    if (!stored) logger()->error("Failed to update session companions: {}", stored.error());
  }
  auto closed = db->close_session(session_id, app.clock_service());
  if (!closed) {
    logger()->error("Failed to end session {} for game_id={}: {}", session_id, game_id,
                    closed.error());
    return std::nullopt;
  }
  logger()->info("Ended session {} for game_id={} (duration: {}s, companions: {})", closed->id,
                 game_id, closed->duration_secs.value_or(0), closed->companions_launched);
  return std::move(*closed);
}

}  // namespace tovrin
