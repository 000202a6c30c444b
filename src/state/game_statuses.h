#pragma once
// The live status of every game the monitor has seen start (or a launch has
// touched), by game id, and the operations the monitor, the sessions, the
// launcher and get_status perform on it. Not locked itself: AppState keeps it
// under its own mutex (lock order `db`, then `game_statuses`).
//
// Each companion program the program started has one live copy, whatever
// game or run started it: every game whose list names the companion shows
// that copy, "running" with its pid, and when it ends they all show it idle.
// A game needs the copy while it runs and its list shows it, so a game's
// stop closes only what no other running game still shows.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "model/records.h"

namespace tovrin {

// A companion process the statuses hold the pid of, under a game that shows
// it, and whether that game runs.
struct CompanionPid {
  int64_t game_id = 0;
  int64_t companion_id = 0;
  uint32_t pid = 0;
  bool game_running = false;
  bool operator==(const CompanionPid&) const = default;
};

class GameStatuses {
 public:
  // The game runs since `session_start_ms` (Unix time in milliseconds); its
  // first start makes its status, with no companion statuses.
  void mark_running(int64_t game_id, int64_t session_start_ms);
  // The game runs no more; its companion statuses stay as they are.
  void mark_stopped(int64_t game_id);

  // The game's status; none before its first start or launch.
  const GameStatus* find(int64_t game_id) const;
  // Every status, in ascending game id.
  std::vector<GameStatus> all() const;

  // The game's companion statuses; none without a status.
  const std::vector<CompanionStatus>* companions(int64_t game_id) const;
  // Replaces them as given; nothing happens to a game without a status.
  void set_companions(int64_t game_id, std::vector<CompanionStatus> statuses);
  // Looks again at each companion status of the game holding a pid:
  // "running" while `alive(pid)`, else that copy is gone and every game shows
  // the companion idle. The game's status after, or none.
  const GameStatus* recheck_companions(int64_t game_id, const std::function<bool(uint32_t)>& alive);
  // The same for the games that do not run, whose copies no pass of theirs
  // looks at; the games whose statuses changed.
  std::vector<int64_t> recheck_stopped_games(const std::function<bool(uint32_t)>& alive);
  // How many of the game's companions still run: "running", or holding a pid.
  int32_t companions_still_running(int64_t game_id) const;

  // The pid of the companion's live copy: the first status holding one,
  // games in ascending id.
  std::optional<uint32_t> pid_of(int64_t companion_id) const;
  // The companion "idle", without a pid, in every game; the games changed.
  std::vector<int64_t> mark_companion_idle(int64_t companion_id);
  // That copy of the companion is gone: every status holding that pid is
  // idle without it.
  void forget_copy(int64_t companion_id, uint32_t pid);

  // The companion's live copy, started or found running for `game_id`:
  // listed there (the game's status is made, not running, when it has none)
  // and "running" with its pid in every game that lists the companion. The
  // games changed.
  std::vector<int64_t> show_running(int64_t game_id, int64_t companion_id, uint32_t pid);
  // An outcome under the game, listed there as show_running lists: a status
  // with a pid is shown running everywhere; without one (a disabled link, a
  // failed start) it stands for the game's entry, unless a live copy of the
  // companion runs, which every list shows running.
  std::vector<int64_t> show(int64_t game_id, const CompanionStatus& outcome);
  // Orders the game's list as `order` (a launch run's links): the entries of
  // those companions first, in that order, then the others as they stood;
  // with `drop_others`, only those of the others whose copies still run.
  void arrange(int64_t game_id, const std::vector<int64_t>& order, bool drop_others);

  // At the game's stop: the copies to close with it, taken off every status
  // at once ("idle", no pid) so that nothing started after this is touched:
  // those the game's list shows running, whose companion `closes_with_game`,
  // and that no other running game shows. `changed` gets the games whose
  // statuses changed.
  std::vector<CompanionPid> take_for_closing(int64_t game_id,
                                             const std::function<bool(int64_t)>& closes_with_game,
                                             std::vector<int64_t>& changed);

  // A companion an earlier run of the program started, found still running:
  // shown running under its game, as show_running shows it.
  void adopt_companion(int64_t game_id, int64_t companion_id, uint32_t pid) {
    show_running(game_id, companion_id, pid);
  }

  // Every companion pid the statuses hold, games in ascending id.
  std::vector<CompanionPid> companion_pids() const;
  // `watcher` hears every change of companion_pids, with the new list, while
  // the caller still holds the statuses' lock; it must not take that lock.
  void watch_companion_pids(std::function<void(const std::vector<CompanionPid>&)> watcher);

  // Tests set up a state with these.
  void put_for_test(GameStatus status) {
    statuses_[status.game_id] = std::move(status);
    pids_may_have_changed();
  }
  void clear_for_test() {
    statuses_.clear();
    pids_may_have_changed();
  }

 private:
  GameStatus& made(int64_t game_id);
  // Puts the entry in the game's list: in place of the companion's, or last.
  static bool put_entry(GameStatus& game, const CompanionStatus& entry);
  void pids_may_have_changed();

  std::map<int64_t, GameStatus> statuses_;
  std::function<void(const std::vector<CompanionPid>&)> pid_watcher_;
  std::vector<CompanionPid> watched_pids_;
};

}  // namespace tovrin
