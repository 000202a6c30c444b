/*
 * Opens, counts and closes play sessions by keeping two records in step: the in-memory map from
 * game id to open session id (active_sessions) and the session rows in the database. Each step
 * takes active_sessions, game_statuses and db as separate short locks and never holds two at once,
 * so the map is read or changed first and the row written after. A poisoned lock ends the step
 * early with the fallback value its macro is given. start_session writes the row and then records
 * it in the map; end_session_for_game removes the map entry before closing the row;
 * end_open_sessions runs the latter for each game in the map; close_sessions_left_open works on
 * the table alone.
 */
#include "session/session.h"

#include "core/log.h"
#include "core/poison_mutex.h"

namespace tovrin {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::session"); }

// The game's companions that still run; none when game_statuses is poisoned.
int32_t companions_still_running(AppState& state, int64_t game_id) {
  // A poisoned game_statuses gives 0 without a log record, so the close below skips the count and
  // still closes the row.
  auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, unlogged, "game_statuses", 0);
  return statuses->companions_still_running(game_id);
}

}  // namespace

std::optional<Session> start_session(const AppHandle& app, int64_t game_id) {
  AppState& state = *app.state;
  {
    auto sessions = TOVRIN_LOCK_OR_RETURN(state.active_sessions, logger()->error,
                                          "active_sessions in start_session", std::nullopt);
    // The duplicate check runs under its own lock, which is released before the database insert so
    // the two locks are never held together.
    if (sessions->count(game_id)) {
      logger()->info("Session already active for game_id={}, skipping creation", game_id);
      return std::nullopt;
    }
  }

  std::optional<Session> session;
  {
    // The clock service goes to the insert, so the row's start time comes from it and not from
    // this function.
    auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db in start_session", std::nullopt);
    auto inserted = db->insert_session(game_id, app.clock_service());
    if (!inserted) {
      logger()->error("Failed to create session for game_id={}: {}", game_id, inserted.error());
      return std::nullopt;
    }
    session = std::move(*inserted);
  }
  logger()->info("Started session {} for game_id={} at {}", session->id, game_id, session->started_at);

  // If active_sessions is poisoned here, the fallback is the session itself: the row exists and is
  // returned, but the game is not in the map.
  auto sessions = TOVRIN_LOCK_OR_RETURN(state.active_sessions, logger()->error,
                                        "active_sessions to store session_id", session);
  (*sessions)[game_id] = session->id;
  return session;
}

void store_launched_count(const AppHandle& app, int64_t game_id, int32_t launched, spdlog::logger& log) {
  AppState& state = *app.state;
  // Stays 0 only on the early returns; past the lookup it always holds the mapped id.
  int64_t session_id = 0;
  {
    auto sessions = TOVRIN_LOCK_OR_RETURN(state.active_sessions, unlogged, "active_sessions");
    auto it = sessions->find(game_id);
    // A game with no open session is not an error here: nothing is written and nothing is logged.
    if (it == sessions->end()) return;
    session_id = it->second;
  }
  auto db = TOVRIN_LOCK_OR_RETURN(state.db, log.warn, "db to update session companions");
  auto stored = db->set_companions_launched(session_id, launched);
  if (!stored) log.error("Failed to update session companions: {}", stored.error());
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
    // The entry is erased before the row is closed, so the game counts as having no session even
    // when the database steps below fail.
    sessions->erase(it);
  }

  // Counted before the stop marks anything idle.
  const int32_t count = companions_still_running(state, game_id);

  auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db in end_session_for_game", std::nullopt);
  // Only a positive count overwrites the stored one; with none still running, the row keeps
  // whatever count it already holds, for example the one store_launched_count wrote at launch.
  if (count > 0) {
    auto stored = db->set_companions_launched(session_id, count);
    if (!stored) logger()->error("Failed to update session companions: {}", stored.error());
  }
  // The close uses the clock service's time; the returned row carries duration_secs, which the log
  // prints as 0 when it is absent.
  auto closed = db->close_session(session_id, app.clock_service());
  if (!closed) {
    logger()->error("Failed to end session {} for game_id={}: {}", session_id, game_id, closed.error());
    return std::nullopt;
  }
  logger()->info("Ended session {} for game_id={} (duration: {}s, companions: {})", closed->id, game_id,
                 closed->duration_secs.value_or(0), closed->companions_launched);
  return std::move(*closed);
}

// The ids are copied and the lock released first because end_session_for_game locks
// active_sessions itself and erases each entry.
std::vector<int64_t> end_open_sessions(const AppHandle& app) {
  std::vector<int64_t> games;
  {
    auto sessions = TOVRIN_LOCK_OR_RETURN(app.state->active_sessions, logger()->error,
                                          "active_sessions in end_open_sessions", games);
    for (const auto& [game_id, session_id] : *sessions) games.push_back(game_id);
  }
  // The per-game result is not checked: a game is listed even when its close failed.
  for (int64_t game_id : games) end_session_for_game(app, game_id);
  return games;
}

// `since` and `at` are passed to the database unchanged. A poisoned db or a failed close both give
// 0; only the failure is logged.
int64_t close_sessions_left_open(const AppHandle& app, const std::string& since, const std::string& at) {
  auto db = TOVRIN_LOCK_OR_RETURN(app.state->db, logger()->error, "db in close_sessions_left_open", 0);
  auto closed = db->close_open_sessions(since, at);
  if (!closed) {
    logger()->error("Failed to close the sessions left open since {}: {}", since, closed.error());
    return 0;
  }
  if (*closed > 0) logger()->info("Closed {} session(s) left open since {} at {}", *closed, since, at);
  return *closed;
}

}  // namespace tovrin
