/*
 * Starts a game's companion programs and closes them again, keeping every outcome in the shared
 * game_statuses list. run_launch drives one run over links sorted by read_launch_links, and each
 * of its steps goes through LaunchRuns::step, whose false return ends the run with what it had
 * done so far. LaunchRun shows each outcome at once and reorders the game's list at the end.
 * Before any spawn, live_copy looks in game_statuses for a pid still alive under any game, so one
 * copy of a companion serves every game. Closing takes the companions out of the statuses, holding
 * db and then game_statuses, and ends the processes through close_in_background.
 */
#include "launcher/launcher.h"

#include <algorithm>
#include <exception>
#include <map>
#include <system_error>

#include "core/log.h"
#include "core/poison_mutex.h"
#include "core/utf8.h"
#include "model/json_writer.h"
#include "platform/steam.h"

namespace tovrin {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::launcher::common"); }

CompanionStatus idle(int64_t companion_id) {
  return CompanionStatus{companion_id, std::nullopt, CompanionState::Idle};
}

// Spawns and turns the outcome into a status; logs a failure.
CompanionStatus spawn_status(const AppHandle& app, const GameCompanion& link, bool announce) {
  const Companion& companion = link.companion;
  auto pid = spawn_process(app.process_service(), companion.exe_path, companion.args, companion.working_dir);
  if (!pid) {
    // The failure code becomes the status's reason; the detail is stored only when non-empty, so
    // an empty detail stays nullopt rather than "".
    const std::string_view reason = spawn_failure_code(pid.failure());
    logger()->error("Failed to launch companion {}: {} ({})", companion.name, pid.error(), reason);
    std::optional<std::string> detail;
    if (!pid.detail().empty()) detail = pid.detail();
    return CompanionStatus{link.companion_id, std::nullopt, CompanionState::Error, std::string(reason),
                           detail};
  }
  // announce is false only on the poisoned fallback of launch_single_companion, which then logs no
  // "launched" line.
  if (announce) logger()->info("Companion {} launched with PID {}", companion.name, *pid);
  return CompanionStatus{link.companion_id, *pid, CompanionState::Running};
}

// The companion's live copy while its process runs, whatever game or run
// started it. A copy found gone is forgotten at once, in every game.
std::optional<uint32_t> live_copy(const AppHandle& app, GameStatuses& statuses, int64_t companion_id) {
  // pid_of is read again after each dead copy is forgotten, because another game may still hold a
  // different pid for the same companion; the loop ends at the first live pid or when none is
  // left.
  for (auto pid = statuses.pid_of(companion_id); pid; pid = statuses.pid_of(companion_id)) {
    if (app.process_service().exists(*pid)) return pid;
    statuses.forget_copy(companion_id, *pid);
  }
  return std::nullopt;
}

// The "already running" check, as a running status.
std::optional<CompanionStatus> still_running(const AppHandle& app, GameStatuses& statuses,
                                             const GameCompanion& link) {
  auto pid = live_copy(app, statuses, link.companion_id);
  if (!pid) return std::nullopt;
  logger()->info("Companion {} (pid {}) is already running, skipping launch", link.companion.name, *pid);
  return CompanionStatus{link.companion_id, *pid, CompanionState::Running};
}

std::vector<int64_t> companion_ids(const std::vector<GameCompanion>& links) {
  std::vector<int64_t> ids;
  ids.reserve(links.size());
  for (const auto& link : links) ids.push_back(link.companion_id);
  return ids;
}

// One launch run of a game's links. Each outcome is shown in the game's
// status list as soon as it is known, so the page sees a companion running
// while later links still wait for their delays; the list keeps the other
// companions' statuses meanwhile, as the monitor, the closing and the page
// change them. At the end the list follows the links' order.
class LaunchRun {
 public:
  LaunchRun(const AppHandle& app, int64_t game_id) : app_(app), game_id_(game_id) {}

  void add_idle(const GameCompanion& link) { record(idle(link.companion_id)); }

  // What a cancelled run had done when it stopped.
  const std::vector<CompanionStatus>& so_far() const { return outcomes_; }

  // After the link's delay: the companion found running, or started.
  void launch(const GameCompanion& link) {
    // With game_statuses poisoned, launch_single_companion warns and spawns without the running
    // check, and the outcome lives only in outcomes_.
    if (app_.state->game_statuses.is_poisoned()) {
      // Warns and launches without the check; nothing is stored any more.
      outcomes_.push_back(launch_single_companion(app_, link));
      return;
    }
    {
      // The block releases the lock before the log and the spawn, so the process starts with
      // game_statuses free; record then takes the lock again to show the outcome.
      auto statuses = TOVRIN_LOCK_OR_RETURN(app_.state->game_statuses, unlogged, "game_statuses");
      if (auto running = still_running(app_, *statuses, link)) {
        // put rather than record, because the lock is already held here and record would take it a
        // second time.
        put(*statuses, *running);
        return;
      }
    }
    logger()->info("Launching companion: {} ({})", link.companion.name, link.companion.exe_path);
    record(spawn_status(app_, link, true));
  }

  // The game's whole status list, in the links' order, with the outcomes as
  // they stand now (the monitor has cleared the pid of a companion that
  // ended, a stop or the page has closed some).
  std::vector<CompanionStatus> finish(const std::vector<GameCompanion>& links) {
    // With game_statuses poisoned, the run's own outcomes are returned instead of the list.
    auto statuses = TOVRIN_LOCK_OR_RETURN(app_.state->game_statuses, unlogged, "game_statuses", outcomes_);
    // Each stored pid is tested against the process service before the list is ordered, so the
    // returned list reflects which processes still exist.
    statuses->recheck_companions(game_id_, [&](uint32_t pid) { return app_.process_service().exists(pid); });
    // The order covers every link's companion, not only the ones reached; put makes the same call
    // over reached_ with false while the run is in progress.
    statuses->arrange(game_id_, companion_ids(links), true);
    const auto* list = statuses->companions(game_id_);
    // A game with no status list yields an empty answer.
    return list ? *list : std::vector<CompanionStatus>{};
  }

 private:
  // With game_statuses poisoned the outcome goes to the run's answer alone.
  void record(CompanionStatus outcome) {
    // On a poisoned lock the outcome is only appended to outcomes_, and nothing is shown.
    auto statuses = TOVRIN_LOCK_OR_RETURN(app_.state->game_statuses, unlogged, "game_statuses",
                                          outcomes_.push_back(std::move(outcome)));
    put(*statuses, std::move(outcome));
  }

  // Shows the outcome; the list reads the run's outcomes first, in the
  // links' order, then what the run has not reached yet.
  void put(GameStatuses& statuses, CompanionStatus outcome) {
    statuses.show(game_id_, outcome);
    // reached_ and outcomes_ grow together, so both stay in link order and the same index refers
    // to the same link.
    reached_.push_back(outcome.companion_id);
    outcomes_.push_back(std::move(outcome));
    statuses.arrange(game_id_, reached_, false);
  }

  const AppHandle& app_;
  int64_t game_id_;
  std::vector<CompanionStatus> outcomes_;  // the run's, in link order
  std::vector<int64_t> reached_;           // their companions
};

// Whether a companion closes with its game whatever its link's auto-close
// says: a program left running in a Proton prefix keeps the prefix's
// wineserver alive, and Proton starts the game only once that has ended.
bool runs_in_proton_prefix(const Companion& companion) {
  return steam::proton_prefix_of(companion.exe_path).has_value();
}

}  // namespace

std::optional<std::vector<GameCompanion>> read_launch_links(const AppHandle& app, int64_t game_id) {
  std::vector<GameCompanion> links;
  // A poisoned db gives nullopt, logged as an error; a failed query leaves links empty, so the run
  // has nothing to launch.
  auto db = TOVRIN_LOCK_OR_RETURN(app.state->db, logger()->error, "db in launch_companions", std::nullopt);
  auto read = db->get_game_companions(game_id);
  if (read) links = std::move(*read);
  // stable_sort keeps the query order among equal sort_order values: sort orders 2, 1, 2 launch
  // the 1 first, then the two 2s in the order they were read.
  std::stable_sort(links.begin(), links.end(), [](const GameCompanion& a, const GameCompanion& b) {
    return a.sort_order < b.sort_order;
  });
  return links;
}

std::vector<CompanionStatus> run_launch(const AppHandle& app, int64_t game_id,
                                        const std::vector<GameCompanion>& links, std::stop_token stop,
                                        const LaunchEnd& on_end) {
  LaunchRuns& runs = app.state->launch_runs;
  std::optional<LaunchRun> run;
  // The LaunchRun is built inside the first step, so a run cancelled before it begins returns an
  // empty list and run is never read.
  if (!runs.step(stop, [&] { run.emplace(app, game_id); })) return {};
  for (const GameCompanion& link : links) {
    if (!link.enabled) {
      // A disabled link records idle at once and waits no delay.
      if (!runs.step(stop, [&] { run->add_idle(link); })) return run->so_far();
      continue;
    }
    // launch_delay is in seconds; zero or negative means no wait. A stop during the sleep returns
    // before this link is launched.
    if (link.launch_delay > 0 &&
        !app.sleeper_service().sleep_secs_unless_stopped(static_cast<uint64_t>(link.launch_delay), stop)) {
      return run->so_far();
    }
    if (!runs.step(stop, [&] { run->launch(link); })) return run->so_far();
  }
  std::vector<CompanionStatus> results;
  // finish and on_end share the last step, so on_end is called only when that step ran, that is,
  // for a run not cancelled by then.
  if (!runs.step(stop, [&] {
        results = run->finish(links);
        if (on_end) on_end(results);
      })) {
    return run->so_far();
  }
  return results;
}

std::function<std::vector<CompanionStatus>()> prepare_launch_run(const AppHandle& app, int64_t game_id) {
  auto links = read_launch_links(app, game_id);
  // A poisoned db gives a run that returns an empty list without waiting or launching.
  if (!links) return [] { return std::vector<CompanionStatus>{}; };
  // The links are captured by value now, so the returned run reads no db when it is later called.
  return [app, game_id, links = std::move(*links)] {
    std::vector<CompanionStatus> results;
    // run_here runs the body on the calling thread under a Manual entry, and the stop token it
    // passes is what ends the run.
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
    // on_end still hears, with an empty list, when the links cannot be read.
    if (on_end) on_end({});
    return;
  }
  runs.start(game_id, LaunchRuns::Kind::Auto,
             [app, game_id, links = std::move(*links), on_end = std::move(on_end)](std::stop_token stop) {
               // Exceptions from the run are logged here, so none leaves the thread body.
               try {
                 auto reached = run_launch(app, game_id, links, stop, on_end);
                 // reached counts the outcomes recorded before the stop, for example 2 of 5 links.
                 if (stop.stop_requested()) {
                   logger()->info("Auto-launch for game_id={} cancelled after {} of {} link(s)", game_id,
                                  reached.size(), links.size());
                 }
               } catch (const std::exception& e) {
                 logger()->error("Auto-launch for game_id={} failed: {}", game_id, e.what());
               }
             });
}

void cancel_auto_launch(const AppHandle& app, int64_t game_id) {
  app.state->launch_runs.cancel_auto(game_id);
}

void cancel_all_launches(const AppHandle& app) { app.state->launch_runs.cancel_all(); }

CompanionStatus launch_single_companion(const AppHandle& app, const GameCompanion& link) {
  // A disabled link gives idle without taking any lock or spawning.
  if (!link.enabled) return idle(link.companion_id);
  const Companion& companion = link.companion;
  {
    // With game_statuses poisoned, this warns and spawns without the running check, logging no
    // "launched" line.
    auto statuses =
        TOVRIN_LOCK_OR_RETURN(app.state->game_statuses, logger()->warn,
                              "game_statuses in launch_single_companion", spawn_status(app, link, false));
    if (auto running = still_running(app, *statuses, link)) return *running;
  }
  logger()->info("Launching companion: {} ({})", companion.name, companion.exe_path);
  return spawn_status(app, link, true);
}

std::vector<int64_t> show_launch_from_page(const AppHandle& app, const CompanionStatus& outcome,
                                           const std::vector<int64_t>& games) {
  std::vector<int64_t> changed;
  // An idle outcome, which comes from a disabled link, changes no game.
  if (outcome.status == CompanionState::Idle) return changed;
  auto statuses = TOVRIN_LOCK_OR_RETURN(app.state->game_statuses, unlogged, "game_statuses", changed);
  for (int64_t game_id : games) {
    // show returns the games it changed; each id is kept once, in the order first seen across
    // games.
    for (int64_t id : statuses->show(game_id, outcome)) {
      if (std::find(changed.begin(), changed.end(), id) == changed.end()) changed.push_back(id);
    }
  }
  return changed;
}

void send_statuses(const AppHandle& app, const std::vector<int64_t>& game_ids) {
  std::vector<std::string> payloads;
  {
    // The payloads are built under the lock and sent after it is released, so emit never runs
    // while game_statuses is held.
    auto statuses = TOVRIN_LOCK_OR_RETURN(app.state->game_statuses, unlogged, "game_statuses");
    for (int64_t game_id : game_ids) {
      // Games with no status are skipped rather than sent empty.
      if (const GameStatus* status = statuses->find(game_id)) payloads.push_back(json_text(*status));
    }
  }
  for (auto& payload : payloads) {
    auto sent = app.emit("status-update", std::move(payload));
    // A failed emit is logged, and the remaining payloads are still sent.
    if (!sent) logger()->error("Failed to emit status-update event: {}", sent.error());
  }
}

// Example: `-a "b c" d'e f'` gives -a, b c and de f. A quote joins the text next to it, `""` alone
// gives no argument, and an unclosed quote runs to the end of the text.
std::vector<std::string> parse_args(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  char quote = 0;
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    // The raw bytes of the decoded length are copied, not the code point, so an undecodable byte
    // passes through unchanged.
    std::string_view bytes = text.substr(i, c.length);
    i += c.length;
    if (quote) {
      if (c.code_point == quote) {
        quote = 0;
      } else {
        current.append(bytes);
      }
    } else if (c.code_point == '"' || c.code_point == '\'') {
      // Only '"' or '\'' reach this line, so the narrowing to char keeps the value.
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
  // An empty args text leaves request.args at its default, with no parsing.
  if (!args.empty()) request.args = parse_args(args);
  request.working_dir = working_dir;
  request.detached = true;
  // A refusal is no failure of the system: its text stands on its own.
  if (auto refused = processes.refusal(request)) return {SpawnFailure::Refused, *refused, *refused};
  SpawnResult pid = processes.spawn(request);
  // A spawn failure keeps its kind and detail, and the error is prefixed with the program path.
  if (!pid) return {pid.failure(), "Failed to spawn " + exe_path + ": " + pid.error(), pid.detail()};
  return pid;
}

void close_in_background(const AppHandle& app, int64_t game_id, std::vector<CompanionClosing> closings,
                         ClosingReport report) {
  // With nothing to close, no thread is started and report is never called.
  if (closings.empty()) return;
  // Everything the body needs is captured by value, so it can outlive the caller on another
  // thread.
  auto body = [app, closings = std::move(closings), report = std::move(report)](const std::stop_token&) {
    std::vector<uint32_t> pids;
    pids.reserve(closings.size());
    for (const auto& closing : closings) pids.push_back(closing.pid);
    const std::vector<CloseOutcome> outcomes = app.process_service().close_all(pids);
    // Closings and outcomes are paired by index, stopping at the shorter of the two lists.
    for (size_t i = 0; i < closings.size() && i < outcomes.size(); ++i) {
      if (report) report(closings[i], outcomes[i]);
    }
  };
  bool apart = false;
  try {
    apart = app.state->launch_runs.start(game_id, LaunchRuns::Kind::Closing, body);
  } catch (const std::system_error& e) {
    logger()->error("Closing the companions of game_id={} here, with no thread for it: {}", game_id,
                    e.what());
  }
  // When start reports false or throws system_error, the body runs here with a token that is never
  // stopped, so the processes are closed either way.
  if (!apart) body(std::stop_token{});
}

std::vector<int64_t> kill_all_companions(const AppHandle& app, int64_t game_id) {
  AppState& state = *app.state;
  std::vector<int64_t> changed;
  std::vector<CompanionPid> taken;
  std::map<int64_t, const GameCompanion*> closing_links;
  std::vector<GameCompanion> links;
  {
    // A poisoned db returns with no game changed and nothing closed.
    auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db in kill_all_companions", changed);
    auto read = db->get_game_companions(game_id);
    if (read) links = std::move(*read);
    // The first link of each companion decides, in query order.
    for (const GameCompanion& link : links) {
      if (closing_links.count(link.companion_id)) continue;
      const bool closes = link.auto_close || runs_in_proton_prefix(link.companion);
      // nullptr marks a companion already decided as staying, so a later link for the same
      // companion cannot turn closing on; the predicate accepts only non-null entries.
      closing_links[link.companion_id] = closes ? &link : nullptr;
    }
    // game_statuses is taken while db is still held, which is the lock order callers must also
    // keep.
    auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, unlogged, "game_statuses", changed);
    // take_for_closing fills changed with the games whose statuses it altered.
    taken = statuses->take_for_closing(
        game_id,
        [&](int64_t companion_id) {
          auto link = closing_links.find(companion_id);
          return link != closing_links.end() && link->second != nullptr;
        },
        changed);
  }

  std::vector<CompanionClosing> closings;
  for (const CompanionPid& copy : taken) {
    // Every taken copy passed the predicate, so its entry exists and points into links, which
    // lives until the function returns.
    const GameCompanion& link = *closing_links.at(copy.companion_id);
    if (link.auto_close) {
      logger()->info("Auto-closing companion {} (PID {}) for game_id={}", link.companion.name, copy.pid,
                     game_id);
    } else {
      logger()->info(
          "Closing companion {} (PID {}) for game_id={}: it runs in a Proton prefix, which Proton "
          "waits to see empty before the game starts again",
          link.companion.name, copy.pid, game_id);
    }
    closings.push_back(CompanionClosing{game_id, copy.companion_id, link.companion.name, copy.pid});
  }
  // Only a refused close or a process that survived is logged; other outcomes pass silently.
  close_in_background(
      app, game_id, std::move(closings), [](const CompanionClosing& closing, CloseOutcome outcome) {
        if (outcome == CloseOutcome::Refused) {
          logger()->error("The system refused to close companion {} (PID {}) for game_id={}", closing.name,
                          closing.pid, closing.game_id);
        } else if (outcome == CloseOutcome::Survived) {
          logger()->error("Companion {} (PID {}) for game_id={} still runs after it was killed", closing.name,
                          closing.pid, closing.game_id);
        }
      });
  // The games are reported changed as soon as the statuses are marked, before the processes have
  // ended.
  return changed;
}

bool kill_companion(const AppHandle& app, int64_t companion_id) {
  AppState& state = *app.state;
  std::optional<uint32_t> pid;
  {
    auto statuses =
        TOVRIN_LOCK_OR_RETURN(state.game_statuses, logger()->error, "game_statuses in kill_companion", false);
    // The pid is read under the lock, and the lock is released before the kill, which may wait for
    // the process to end.
    pid = statuses->pid_of(companion_id);
  }
  if (!pid) {
    logger()->warn("No PID found for companion_id={}, cannot kill", companion_id);
    return false;
  }
  logger()->info("Killing companion_id={} (PID {})", companion_id, *pid);
  bool existed = kill_process(app.process_service(), *pid);

  std::vector<int64_t> changed;
  {
    // With a poisoned lock, the kill's result is returned without marking the companion idle or
    // sending anything.
    auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, unlogged, "game_statuses", existed);
    changed = statuses->mark_companion_idle(companion_id);
  }
  // Every game that showed the companion gets its new status at once.
  send_statuses(app, changed);
  return existed;
}

bool kill_process(ProcessService& processes, uint32_t pid) {
  // A pid that no longer exists is reported as not existing, and no signal is sent.
  if (!processes.exists(pid)) return false;
  // kill follows only when terminate did not report Done.
  if (processes.terminate(pid) != SignalOutcome::Done) processes.kill(pid);
  return true;
}

}  // namespace tovrin
