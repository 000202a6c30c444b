#include "launcher/launcher.h"

#include <algorithm>

#include "core/log.h"
#include "core/poison_mutex.h"
#include "core/utf8.h"

namespace tovrin {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::launcher::common"); }

CompanionStatus idle(int64_t companion_id) {
  return CompanionStatus{companion_id, std::nullopt, CompanionState::Idle};
}

// Spawns and turns the outcome into a status; logs a failure.
CompanionStatus spawn_status(const AppHandle& app, const GameCompanion& link, bool announce) {
  const Companion& companion = link.companion;
  auto pid = spawn_process(app.process_service(), companion.exe_path, companion.args,
                           companion.working_dir);
  if (!pid) {
    logger()->error("Failed to launch companion {}: {}", companion.name, pid.error());
    return CompanionStatus{link.companion_id, std::nullopt, CompanionState::Error};
  }
  if (announce) logger()->info("Companion {} launched with PID {}", companion.name, *pid);
  return CompanionStatus{link.companion_id, *pid, CompanionState::Running};
}

}  // namespace

std::vector<CompanionStatus> launch_companions(const AppHandle& app, int64_t game_id) {
  AppState& state = *app.state;
  std::vector<GameCompanion> links;
  {
    auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db in launch_companions", {});
    auto read = db->get_game_companions(game_id);
    if (read) links = std::move(*read);
    std::stable_sort(links.begin(), links.end(), [](const GameCompanion& a, const GameCompanion& b) {
      return a.sort_order < b.sort_order;
    });
  }

  std::vector<CompanionStatus> results;
  results.reserve(links.size());
  for (const GameCompanion& link : links) {
    if (!link.enabled) {
      results.push_back(idle(link.companion_id));
      continue;
    }
    if (link.launch_delay > 0) {
      app.sleeper_service().sleep_secs(static_cast<uint64_t>(link.launch_delay));
    }
    results.push_back(launch_single_companion(app, link));
  }

  auto statuses = state.game_statuses.lock();
  if (statuses.poisoned()) return results;
  auto it = statuses->find(game_id);
  if (it != statuses->end()) it->second.companion_statuses = results;
  return results;
}

CompanionStatus launch_single_companion(const AppHandle& app, const GameCompanion& link) {
  if (!link.enabled) return idle(link.companion_id);
  const Companion& companion = link.companion;
  {
    auto statuses = TOVRIN_LOCK_OR_RETURN(app.state->game_statuses, logger()->warn,
                                          "game_statuses in launch_single_companion",
                                          spawn_status(app, link, false));
    auto it = statuses->find(link.game_id);
    if (it != statuses->end()) {
      for (const CompanionStatus& status : it->second.companion_statuses) {
        if (status.companion_id != link.companion_id || !status.pid) continue;
        if (app.process_service().exists(*status.pid)) {
          logger()->info("Companion {} (pid {}) is already running, skipping launch",
                         companion.name, *status.pid);
          return CompanionStatus{link.companion_id, *status.pid, CompanionState::Running};
        }
      }
    }
  }
  logger()->info("Launching companion: {} ({})", companion.name, companion.exe_path);
  return spawn_status(app, link, true);
}

std::vector<std::string> parse_args(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  char quote = 0;
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    std::string_view bytes = text.substr(i, c.length);
    i += c.length;
    if (quote) {
      if (c.code_point == quote) {
        quote = 0;
      } else {
        current.append(bytes);
      }
    } else if (c.code_point == '"' || c.code_point == '\'') {
      quote = static_cast<char>(c.code_point);
    } else if (is_white_space(c.code_point)) {
      if (!current.empty()) args.push_back(std::move(current));
      current.clear();
    } else {
      current.append(bytes);
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

Result<uint32_t> spawn_process(ProcessService& processes, const std::string& exe_path,
                               const std::string& args, const std::string& working_dir) {
  SpawnRequest request;
  request.program = exe_path;
  if (!args.empty()) request.args = parse_args(args);
  request.working_dir = working_dir;
  request.detached = true;
  // A refusal is no failure of the system: its text stands on its own.
  if (auto refused = processes.refusal(request)) return make_error(*refused);
  auto pid = processes.spawn(request);
  if (!pid) return make_error("Failed to spawn " + exe_path + ": " + pid.error());
  return pid;
}

void kill_all_companions(const AppHandle& app, int64_t game_id) {
  AppState& state = *app.state;
  std::vector<GameCompanion> links;
  std::vector<CompanionStatus> recorded;
  {
    auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db in kill_all_companions");
    auto read = db->get_game_companions(game_id);
    if (read) links = std::move(*read);
    auto statuses = state.game_statuses.lock();
    if (!statuses.poisoned()) {
      auto it = statuses->find(game_id);
      if (it != statuses->end()) recorded = it->second.companion_statuses;
    }
  }

  for (const GameCompanion& link : links) {
    if (!link.auto_close) continue;
    auto match = std::find_if(recorded.begin(), recorded.end(), [&](const CompanionStatus& s) {
      return s.companion_id == link.companion_id;
    });
    if (match == recorded.end() || !match->pid) continue;
    logger()->info("Auto-closing companion {} (PID {}) for game_id={}", link.companion.name,
                   *match->pid, game_id);
    kill_process(app.process_service(), *match->pid);
  }

  auto statuses = state.game_statuses.lock();
  if (statuses.poisoned()) return;
  auto it = statuses->find(game_id);
  if (it == statuses->end()) return;
  for (CompanionStatus& status : it->second.companion_statuses) {
    status.status = CompanionState::Idle;
    status.pid.reset();
  }
}

bool kill_companion(const AppHandle& app, int64_t companion_id) {
  AppState& state = *app.state;
  std::optional<uint32_t> pid;
  {
    auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, logger()->error,
                                          "game_statuses in kill_companion", false);
    // Ascending game id; the first status of the companion that holds a pid,
    // so a companion linked to several games can always be stopped.
    for (const auto& [game_id, game] : *statuses) {
      for (const CompanionStatus& status : game.companion_statuses) {
        if (status.companion_id == companion_id && status.pid) {
          pid = status.pid;
          break;
        }
      }
      if (pid) break;
    }
  }
  if (!pid) {
    logger()->warn("No PID found for companion_id={}, cannot kill", companion_id);
    return false;
  }
  logger()->info("Killing companion_id={} (PID {})", companion_id, *pid);
  bool existed = kill_process(app.process_service(), *pid);

  auto statuses = state.game_statuses.lock();
  if (statuses.poisoned()) return existed;
  for (auto& [game_id, game] : *statuses) {
    for (CompanionStatus& status : game.companion_statuses) {
      if (status.companion_id != companion_id) continue;
      status.status = CompanionState::Idle;
      status.pid.reset();
    }
  }
  return existed;
}

bool kill_process(ProcessService& processes, uint32_t pid) {
  if (!processes.exists(pid)) return false;
  if (processes.terminate(pid) != SignalOutcome::Done) processes.kill(pid);
  return true;
}

}  // namespace tovrin
