#include "launcher/launcher.h"

#include <algorithm>
#include <exception>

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
    const std::string_view reason = spawn_failure_code(pid.failure());
    logger()->error("Failed to launch companion {}: {} ({})", companion.name, pid.error(), reason);
    std::optional<std::string> detail;
    if (!pid.detail().empty()) detail = pid.detail();
    return CompanionStatus{link.companion_id, std::nullopt, CompanionState::Error, std::string(reason), detail};
  }
  if (announce) logger()->info("Companion {} launched with PID {}", companion.name, *pid);
  return CompanionStatus{link.companion_id, *pid, CompanionState::Running};
}

// The "already running" check: the first status of the link's companion
// among `recorded` whose process is alive, as a running status.
std::optional<CompanionStatus> still_running(const AppHandle& app, const GameCompanion& link,
                                             const std::vector<CompanionStatus>& recorded) {
  for (const CompanionStatus& status : recorded) {
    if (status.companion_id != link.companion_id || !status.pid) continue;
    if (app.process_service().exists(*status.pid)) {
      logger()->info("Companion {} (pid {}) is already running, skipping launch", link.companion.name,
                     *status.pid);
      return CompanionStatus{link.companion_id, *status.pid, CompanionState::Running};
    }
  }
  return std::nullopt;
}

// The game's companion statuses; none when game_statuses is poisoned.
std::vector<CompanionStatus> recorded_companions(AppState& state, int64_t game_id) {
  auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, unlogged, "game_statuses", {});
  const auto* companions = statuses->companions(game_id);
  return companions ? *companions : std::vector<CompanionStatus>{};
}

std::vector<int64_t> companion_ids(const std::vector<CompanionStatus>& statuses) {
  std::vector<int64_t> ids;
  ids.reserve(statuses.size());
  for (const auto& status : statuses) ids.push_back(status.companion_id);
  return ids;
}

// One launch run of a game's links. Each outcome is stored in the game's
// status list as soon as it is known, so the page sees a companion running
// while later links still wait for their delays: the list shows the run's
// outcomes first, then the previous run's statuses of the companions the run
// has not reached yet. The "already running" check of a later link still
// looks at the previous run's statuses alone, as the monitor has kept them
// meanwhile, and at the end the list is the run's outcomes as they stand
// then: one that the page or the game's stop closed meanwhile stays idle,
// since a "running" status with a dead pid would make the Stop control miss
// the live copy.
class LaunchRun {
 public:
  LaunchRun(const AppHandle& app, int64_t game_id) : app_(app), game_id_(game_id) {
    auto statuses = TOVRIN_LOCK_OR_RETURN(app_.state->game_statuses, unlogged, "game_statuses");
    if (const auto* recorded = statuses->companions(game_id_)) pending_ = *recorded;
    shown_ = companion_ids(pending_);
  }

  void add_idle(const GameCompanion& link) { store(idle(link.companion_id)); }

  // What a cancelled run had done when it stopped.
  const std::vector<CompanionStatus>& so_far() const { return outcomes_; }

  // After the link's delay: the companion found running, or started.
  void launch(const GameCompanion& link) {
    if (found_running(link)) return;
    if (app_.state->game_statuses.is_poisoned()) {
      // Warns and launches without the check; nothing is stored any more.
      outcomes_.push_back(launch_single_companion(app_, link));
      return;
    }
    logger()->info("Launching companion: {} ({})", link.companion.name, link.companion.exe_path);
    store(spawn_status(app_, link, true));
  }

  // The run's outcomes as they stand now (the monitor has cleared the pid of
  // a companion that ended, a stop or the page has closed some), now the
  // game's whole status list.
  std::vector<CompanionStatus> finish() {
    auto statuses = TOVRIN_LOCK_OR_RETURN(app_.state->game_statuses, unlogged, "game_statuses", outcomes_);
    read_back(*statuses);
    statuses->set_companions(game_id_, shown_outcomes_);
    return shown_outcomes_;
  }

 private:
  // Shows the link's companion as running when a process of the previous
  // statuses still runs; false when none does, or game_statuses is poisoned.
  bool found_running(const GameCompanion& link) {
    auto statuses = TOVRIN_LOCK_OR_RETURN(app_.state->game_statuses, unlogged, "game_statuses", false);
    read_back(*statuses);
    auto running = still_running(app_, link, previous_of(link.companion_id));
    if (running) put(*statuses, *running);
    return running.has_value();
  }

  // With game_statuses poisoned the outcome goes to the run's answer alone.
  void store(CompanionStatus outcome) {
    auto statuses = TOVRIN_LOCK_OR_RETURN(app_.state->game_statuses, unlogged, "game_statuses",
                                          outcomes_.push_back(std::move(outcome)));
    read_back(*statuses);
    put(*statuses, std::move(outcome));
  }

  // Takes the statuses as they stand now: the monitor clears the pid of a
  // companion that has ended, closing marks them idle.
  void read_back(const GameStatuses& statuses) {
    const auto* recorded = statuses.companions(game_id_);
    if (!recorded) return;
    const auto& shown = *recorded;
    const size_t own = outcomes_.size();
    if (companion_ids(shown) == shown_ && shown.size() >= own) {
      const auto split = shown.begin() + static_cast<std::ptrdiff_t>(own);
      shown_outcomes_.assign(shown.begin(), split);
      pending_.assign(split, shown.end());
      return;
    }
    // Replaced meanwhile (another run ended, or the game's status is new):
    // what it holds now stands for the previous statuses, and the run's own
    // outcomes are as true as their processes.
    shown_outcomes_ = outcomes_;
    for (CompanionStatus& outcome : shown_outcomes_) {
      if (outcome.pid && !app_.process_service().exists(*outcome.pid)) outcome = idle(outcome.companion_id);
    }
    pending_.clear();
    for (const auto& status : shown) {
      if (!reached(status.companion_id)) pending_.push_back(status);
    }
  }

  // Appends the outcome and shows the list with it.
  void put(GameStatuses& statuses, CompanionStatus outcome) {
    const int64_t companion = outcome.companion_id;
    shown_outcomes_.push_back(outcome);
    outcomes_.push_back(std::move(outcome));
    auto first_of = std::stable_partition(pending_.begin(), pending_.end(),
                                          [&](const CompanionStatus& s) { return s.companion_id != companion; });
    superseded_.insert(superseded_.end(), first_of, pending_.end());
    pending_.erase(first_of, pending_.end());
    if (!statuses.find(game_id_)) return;
    std::vector<CompanionStatus> shown = shown_outcomes_;
    shown.insert(shown.end(), pending_.begin(), pending_.end());
    shown_ = companion_ids(shown);
    statuses.set_companions(game_id_, std::move(shown));
  }

  bool reached(int64_t companion_id) const {
    return std::any_of(outcomes_.begin(), outcomes_.end(),
                       [&](const CompanionStatus& s) { return s.companion_id == companion_id; });
  }

  // The previous run's statuses of a companion, in their order.
  std::vector<CompanionStatus> previous_of(int64_t companion_id) const {
    std::vector<CompanionStatus> out;
    for (const auto* list : {&superseded_, &pending_}) {
      for (const auto& status : *list) {
        if (status.companion_id == companion_id) out.push_back(status);
      }
    }
    return out;
  }

  const AppHandle& app_;
  int64_t game_id_;
  std::vector<CompanionStatus> outcomes_;        // the run's, in link order
  std::vector<CompanionStatus> shown_outcomes_;  // the same as the list shows them now
  std::vector<CompanionStatus> pending_;         // previous statuses of companions not reached yet
  std::vector<CompanionStatus> superseded_;      // previous statuses of companions reached
  std::vector<int64_t> shown_;                   // the companions of the list as last stored
};

}  // namespace

std::optional<std::vector<GameCompanion>> read_launch_links(const AppHandle& app, int64_t game_id) {
  std::vector<GameCompanion> links;
  auto db = TOVRIN_LOCK_OR_RETURN(app.state->db, logger()->error, "db in launch_companions", std::nullopt);
  auto read = db->get_game_companions(game_id);
  if (read) links = std::move(*read);
  std::stable_sort(links.begin(), links.end(),
                   [](const GameCompanion& a, const GameCompanion& b) { return a.sort_order < b.sort_order; });
  return links;
}

std::vector<CompanionStatus> run_launch(const AppHandle& app, int64_t game_id, const std::vector<GameCompanion>& links,
                                        std::stop_token stop, const LaunchEnd& on_end) {
  LaunchRuns& runs = app.state->launch_runs;
  std::optional<LaunchRun> run;
  if (!runs.step(stop, [&] { run.emplace(app, game_id); })) return {};
  for (const GameCompanion& link : links) {
    if (!link.enabled) {
      if (!runs.step(stop, [&] { run->add_idle(link); })) return run->so_far();
      continue;
    }
    if (link.launch_delay > 0 &&
        !app.sleeper_service().sleep_secs_unless_stopped(static_cast<uint64_t>(link.launch_delay), stop)) {
      return run->so_far();
    }
    if (!runs.step(stop, [&] { run->launch(link); })) return run->so_far();
  }
  std::vector<CompanionStatus> results;
  if (!runs.step(stop, [&] {
        results = run->finish();
        if (on_end) on_end(results);
      })) {
    return run->so_far();
  }
  return results;
}

std::function<std::vector<CompanionStatus>()> prepare_launch_run(const AppHandle& app, int64_t game_id) {
  auto links = read_launch_links(app, game_id);
  if (!links) return [] { return std::vector<CompanionStatus>{}; };
  return [app, game_id, links = std::move(*links)] {
    std::vector<CompanionStatus> results;
    app.state->launch_runs.run_here(game_id, LaunchRuns::Kind::Manual, [&](std::stop_token stop) {
      results = run_launch(app, game_id, links, std::move(stop));
    });
    return results;
  };
}

std::vector<CompanionStatus> launch_companions(const AppHandle& app, int64_t game_id) {
  return prepare_launch_run(app, game_id)();
}

void start_auto_launch(const AppHandle& app, int64_t game_id, LaunchEnd on_end) {
  LaunchRuns& runs = app.state->launch_runs;
  // A run of an earlier start never starts anything again.
  runs.cancel_auto(game_id);
  auto links = read_launch_links(app, game_id);
  if (!links) {
    if (on_end) on_end({});
    return;
  }
  runs.start(game_id, LaunchRuns::Kind::Auto,
             [app, game_id, links = std::move(*links), on_end = std::move(on_end)](std::stop_token stop) {
               try {
                 auto reached = run_launch(app, game_id, links, stop, on_end);
                 if (stop.stop_requested()) {
                   logger()->info("Auto-launch for game_id={} cancelled after {} of {} link(s)", game_id,
                                  reached.size(), links.size());
                 }
               } catch (const std::exception& e) {
                 logger()->error("Auto-launch for game_id={} failed: {}", game_id, e.what());
               }
             });
}

void cancel_auto_launch(const AppHandle& app, int64_t game_id) { app.state->launch_runs.cancel_auto(game_id); }

void cancel_all_launches(const AppHandle& app) { app.state->launch_runs.cancel_all(); }

CompanionStatus launch_single_companion(const AppHandle& app, const GameCompanion& link) {
  if (!link.enabled) return idle(link.companion_id);
  const Companion& companion = link.companion;
  {
    auto statuses = TOVRIN_LOCK_OR_RETURN(app.state->game_statuses, logger()->warn,
                                          "game_statuses in launch_single_companion",
                                          spawn_status(app, link, false));
    if (const auto* recorded = statuses->companions(link.game_id)) {
      if (auto running = still_running(app, link, *recorded)) return *running;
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

SpawnResult spawn_process(ProcessService& processes, const std::string& exe_path, const std::string& args,
                          const std::string& working_dir) {
  SpawnRequest request;
  request.program = exe_path;
  if (!args.empty()) request.args = parse_args(args);
  request.working_dir = working_dir;
  request.detached = true;
  // A refusal is no failure of the system: its text stands on its own.
  if (auto refused = processes.refusal(request)) return {SpawnFailure::Refused, *refused, *refused};
  SpawnResult pid = processes.spawn(request);
  if (!pid) return {pid.failure(), "Failed to spawn " + exe_path + ": " + pid.error(), pid.detail()};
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
    recorded = recorded_companions(state, game_id);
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

  auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, unlogged, "game_statuses");
  statuses->mark_companions_idle(game_id);
}

bool kill_companion(const AppHandle& app, int64_t companion_id) {
  AppState& state = *app.state;
  std::optional<uint32_t> pid;
  {
    auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, logger()->error,
                                          "game_statuses in kill_companion", false);
    pid = statuses->pid_of(companion_id);
  }
  if (!pid) {
    logger()->warn("No PID found for companion_id={}, cannot kill", companion_id);
    return false;
  }
  logger()->info("Killing companion_id={} (PID {})", companion_id, *pid);
  bool existed = kill_process(app.process_service(), *pid);

  auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, unlogged, "game_statuses", existed);
  statuses->mark_companion_idle(companion_id);
  return existed;
}

bool kill_process(ProcessService& processes, uint32_t pid) {
  if (!processes.exists(pid)) return false;
  if (processes.terminate(pid) != SignalOutcome::Done) processes.kill(pid);
  return true;
}

}  // namespace tovrin
