#include "monitor/monitor.h"

#include <algorithm>
#include <exception>

#include "core/ascii.h"
#include "core/log.h"
#include "core/poison_mutex.h"
#include "launcher/launcher.h"
#include "model/json_writer.h"
#include "platform/process_walk.h"
#include "session/session.h"

namespace tovrin {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::monitor"); }

void emit_game_event(const AppHandle& app, const char* event, int64_t game_id) {
  auto sent = app.emit(event, json_text(GameEventPayload{game_id}));
  if (!sent) logger()->error("Failed to emit {} event: {}", event, sent.error());
}

// Runs one step of a pass so that an exception in it is logged, not fatal.
template <typename F>
void guarded(const char* what, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    logger()->error("Monitor {} failed: {}", what, e.what());
  } catch (...) {
    logger()->error("Monitor {} failed: unknown error", what);
  }
}

}  // namespace

std::set<std::string> collect_running_process_names(ProcessService& processes) {
  std::set<std::string> names;
  for (auto& name : processes.running_names()) {
    // A nameless process cannot be any game's executable.
    if (!name.empty()) names.insert(std::move(name));
  }
  return names;
}

RunningNames::RunningNames(std::set<std::string> names) : exact_(std::move(names)) {
  for (const auto& name : exact_) {
    if (is_windows_name(name)) windows_.insert(ascii_fold(name));
  }
}

bool RunningNames::matches(const std::string& exe_name) const {
  if (exact_.count(exe_name) > 0) return true;
  return is_windows_name(exe_name) && windows_.count(ascii_fold(exe_name)) > 0;
}

void Monitor::run_pass() {
  guarded("pass", [&] { judge_games(); });
}

void Monitor::judge_games() {
  RunningNames names(collect_running_process_names(app_.process_service()));
  std::vector<Game> games;
  {
    auto db = TOVRIN_LOCK_OR_RETURN(app_.state->db, logger()->error, "db in monitor loop");
    auto read = db->get_games();
    if (!read) {
      logger()->error("Failed to load games in monitor loop: {}", read.error());
      return;
    }
    games = std::move(*read);
  }

  for (const Game& game : games) {
    bool running = names.matches(game.exe_name);
    auto it = was_running_.find(game.id);
    bool was = it != was_running_.end() && it->second;
    if (running && was) {
      guarded("handler", [&] { handle_game_running(app_, game.id); });
    } else if (running) {
      guarded("handler", [&] { handle_game_started(app_, game.id, game.auto_launch); });
    } else if (was) {
      guarded("handler", [&] { handle_game_stopped(app_, game.id); });
    }
    was_running_[game.id] = running;
  }
  guarded("check of the companions of stopped games", [&] { recheck_stopped_games(app_); });
}

void Monitor::run_forever() {
  logger()->info("Process monitor started (poll interval: {}s)", kMonitorPollIntervalSecs);
  while (true) {
    app_.sleeper_service().sleep_secs(kMonitorPollIntervalSecs);
    run_pass();
  }
}

void run_monitor_thread(AppHandle app) {
  Monitor monitor(std::move(app));
  monitor.run_forever();
}

void handle_game_started(const AppHandle& app, int64_t game_id, bool auto_launch) {
  AppState& state = *app.state;
  logger()->info("Game detected: game_id={}", game_id);
  {
    auto statuses =
        TOVRIN_LOCK_OR_RETURN(state.game_statuses, logger()->error, "game_statuses in handle_game_started");
    statuses->mark_running(game_id, app.clock_service().now_unix_ms());
  }

  if (auto session = start_session(app, game_id)) {
    logger()->info("Session {} created for game_id={}", session->id, game_id);
  }
  emit_game_event(app, "game-started", game_id);
  if (!auto_launch) return;

  // The run waits its delays on its own thread: this pass goes on with the
  // other games, and the game's stop cancels what the run still waits for.
  start_auto_launch(app, game_id, [app, game_id](const std::vector<CompanionStatus>& results) {
    int32_t launched = 0;
    for (const auto& status : results) {
      if (status.status == CompanionState::Running) ++launched;
    }
    logger()->info("Auto-launched {} companion(s) for game_id={}", launched, game_id);
    // The run's own session: a stop cancels the run before it closes one.
    store_launched_count(app, game_id, launched, *logger());
  });
}

void handle_game_running(const AppHandle& app, int64_t game_id) {
  std::string payload;
  {
    auto statuses = TOVRIN_LOCK_OR_RETURN(app.state->game_statuses, logger()->error,
                                          "game_statuses in handle_game_running");
    const GameStatus* status = statuses->recheck_companions(
        game_id, [&](uint32_t pid) { return app.process_service().exists(pid); });
    if (!status) return;
    payload = json_text(*status);
  }
  auto sent = app.emit("status-update", std::move(payload));
  if (!sent) logger()->error("Failed to emit status-update event: {}", sent.error());
}

void handle_game_stopped(const AppHandle& app, int64_t game_id) {
  logger()->info("Game stopped: game_id={}", game_id);
  // First, so that the session's count and the closing below see every
  // companion the run has started, and the run starts none after them.
  cancel_auto_launch(app, game_id);
  if (auto session = end_session_for_game(app, game_id)) {
    logger()->info("Session {} ended for game_id={} (duration: {}s)", session->id, game_id,
                   session->duration_secs.value_or(0));
  }
  {
    // Gives up without a record: no event, no companion closed.
    auto statuses = TOVRIN_LOCK_OR_RETURN(app.state->game_statuses, unlogged, "game_statuses");
    statuses->mark_stopped(game_id);
  }
  emit_game_event(app, "game-stopped", game_id);
  std::vector<int64_t> changed = kill_all_companions(app, game_id);
  emit_game_event(app, "companions-closed", game_id);
  // What the closing left running (what no auto-close ended, what another
  // game still needs) stays so; the page hears the truth at once.
  if (std::find(changed.begin(), changed.end(), game_id) == changed.end())
    changed.insert(changed.begin(), game_id);
  send_statuses(app, changed);
}

void recheck_stopped_games(const AppHandle& app) {
  std::vector<int64_t> changed;
  {
    auto statuses = TOVRIN_LOCK_OR_RETURN(app.state->game_statuses, unlogged, "game_statuses");
    changed =
        statuses->recheck_stopped_games([&](uint32_t pid) { return app.process_service().exists(pid); });
  }
  send_statuses(app, changed);
}

}  // namespace tovrin
